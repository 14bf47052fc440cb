// CPlotPictureRenderer: draws one plot from scratch into an off-screen
// bitmap with a camera of its own (a standard orientation, a rotation
// given as a matrix, or explicit model-view and projection matrices), for
// the picture export of the post document. It lives for one picture:
// construct, CreateForBitmap, Init, SetSize, SetSource, camera, draw,
// destroy. Its OpenGL context is current on the calling thread while it
// draws.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"

class CPlotPictureRenderer {
 public:
  CPlotPictureRenderer() = default;
  ~CPlotPictureRenderer();
  CPlotPictureRenderer(const CPlotPictureRenderer&) = delete;
  CPlotPictureRenderer& operator=(const CPlotPictureRenderer&) = delete;

  // A context on the bitmap selected into `dc` (its colour bits, a 32-bit
  // depth buffer, an 8-bit stencil only with `stencil`); false when no
  // pixel format or context can be had.
  bool CreateForBitmap(HDC dc, DWORD flags, bool stencil);
  void MakeCurrent();
  // White clear colour, depth test, counter-clockwise fronts, filled
  // polygons, smooth shading. 1.
  int Init();
  // 0 when a side is below 1; else the viewport 0, 0, width, height.
  int SetSize(int32_t width, int32_t height);
  // The plot box (x min, x max, y min, y max, z min, z max): its centre,
  // half extents and diagonal.
  void SetSource(const double box[6]);
  void SetModelViewMatrix(const double matrix[16], bool transpose);
  void SetProjectionMatrix(const double matrix[16]);
  // A standard orientation by code (1 front ... 7 iso and the 10x codes);
  // codes without a row keep the angles stored before.
  void SetOrientation(int32_t code);
  // The orthographic box fitted to the viewport, or the explicit matrix.
  void SetProjection();
  // The explicit matrix, or the orientation's rotation about the box
  // centre at the zoom; clears colour and depth.
  void SetModelView();
  // The zoom that makes the box fill 87.5 % of the viewport's smaller
  // direction.
  void FitScale(const GLint viewport[4]);

  bool explicitView = false;
  bool explicitProjection = false;
  int32_t orientation = 14;
  float zoom = 1.0f;
  int32_t angleX = 0, angleY = 0;
  float modelView[16] = {};
  float projection[16] = {};
  double box[6] = {0, 1, 0, 1, 0, 1};
  float half[3] = {0.5f, 0.5f, 0.5f};
  float centre[3] = {0.5f, 0.5f, 0.5f};
  float diagonal = 1.0f;
  double pixelsPerUnit = 1.0;

 private:
  HDC m_dc = nullptr;
  HGLRC m_context = nullptr;
};

// The picture's rotation along view direction `d`: rows r/|r|, v/|v| and
// d/|d| with u = (0, 1, 0), r = u × d (or (1, 0, 0) when d is parallel to
// u) and v = d × r; column-major 4 x 4 as OpenGL takes it.
void PictureDirectionMatrix(const double d[3], double matrix[16]);
// The viewport of aspect ratio `aspect` (width / height) fitted into a
// width × height picture at its top: x, y, w, h.
void FitAspectViewport(int32_t width, int32_t height, double aspect, int32_t viewport[4]);

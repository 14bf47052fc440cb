// The picture of a stand-in host view: a window surface of the run's size
// with the host's OpenGL context, the view's orthographic orientation and
// zoom, and the host's own shaded drawing of the model (its own
// tessellation, grey with one light). A repaint runs begin, the model,
// end; the post-processor draws into the frame between them through the
// view events.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

namespace qvhost {
class CHostModel;
}

namespace qv::host {

// The orientations by viewing direction and screen-up.
struct SViewOrientation {
  const char* name;
  double direction[3];
  double up[3];
};
// front, back, top, bottom, right, left, iso; null for another name.
const SViewOrientation* FindViewOrientation(const std::string& name);

class HostViewFrame {
 public:
  static constexpr int kMaxSide = 8192;

  HostViewFrame() = default;
  ~HostViewFrame();
  HostViewFrame(const HostViewFrame&) = delete;
  HostViewFrame& operator=(const HostViewFrame&) = delete;

  // The window's surface of width x height and the host's context on it;
  // false (nothing made) for a size outside 1 .. 8192.
  bool Create(HWND window, int width, int height);
  bool Resize(int width, int height);
  // The model the frame shows: its triangles and its box (min x, y, z,
  // max x, y, z). Every orientation fits this box to 90 % of the frame.
  void SetModel(const qvhost::CHostModel& model);
  void SetOrientation(const SViewOrientation& orientation) { orientation_ = orientation; }
  void SetZoom(double zoom) {
    zoom_ = zoom;
    pixelsPerUnit_ = 0.0;
  }
  // --- picture: an absolute scale (pixels per model unit) in place of the
  //     fit times the zoom, and the scale the frame draws at ---
  void SetScale(double pixelsPerUnit) { pixelsPerUnit_ = pixelsPerUnit > 0.0 ? pixelsPerUnit : 0.0; }
  double Scale() const;
  // The orientation by a viewing direction and screen-up: the named one
  // when it is one of them, else "custom".
  void SetOrientationFrame(const double direction[3], const double up[3]);
  // Hides or shows the model's bodies (the backdrop of the plots).
  void SetModelShown(bool shown) { modelShown_ = shown; }
  bool ModelShown() const { return modelShown_; }

  // Makes the context current and sets up the frame; false without one.
  bool Begin();
  // The model shaded, or as the edges of its triangles.
  void DrawModel(bool shaded = true);
  // Swaps (the surface then holds the composed frame) and releases the
  // context.
  void End();

  int Width() const { return width_; }
  int Height() const { return height_; }
  const SViewOrientation& Orientation() const { return orientation_; }
  double Zoom() const { return zoom_; }
  HDC DeviceContext() const { return dc_; }
  // Window pixel (x right, y down from the top-left corner) of a model
  // point, as the last frame's matrices place it.
  std::array<double, 2> Project(const double point[3]) const;
  // The composed frame as 24-bit BGR rows padded to 4 bytes, bottom-up.
  std::vector<uint8_t> FrameRows() const;

 private:
  void SetMatrices();
  void SwitchOnViewLight();
  void DrawTriangles() const;

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  int width_ = 0, height_ = 0;
  SViewOrientation orientation_{"front", {0, 0, -1}, {0, 1, 0}};
  double zoom_ = 1.0;
  double pixelsPerUnit_ = 0.0;  // 0: fitted
  double PerPixelFitted() const;
  bool modelShown_ = true;
  std::vector<float> triangles_;  // 9 floats a triangle
  std::vector<float> normals_;    // 3 floats a triangle
  std::array<double, 6> box_{-1, -1, -1, 1, 1, 1};
  double projection_[16] = {}, modelView_[16] = {};
  GLint viewport_[4] = {};
};

}  // namespace qv::host

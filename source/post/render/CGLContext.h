// OpenGL contexts on off-screen bitmaps, and the renderer that turns a
// model view into a picture: the view's frame, recorded in feedback mode,
// is replayed group by group at the picture's pixel size.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/gfx/gfx.h"

class CDoc;
class CModelView;

class CGLContext {
 public:
  static constexpr int kGlyphRange = 65536;

  explicit CGLContext(CModelView* view);
  virtual ~CGLContext();
  CGLContext(const CGLContext&) = delete;
  CGLContext& operator=(const CGLContext&) = delete;

  // A hook that may edit the descriptor before a format is chosen.
  virtual int32_t AdjustPixelFormat(DWORD flags, PIXELFORMATDESCRIPTOR* descriptor);
  virtual int32_t InitGL() = 0;
  virtual int32_t Render(const float* buffer, int32_t count, int32_t width, int32_t height) = 0;
  virtual int32_t DrawDomainBox(int32_t width, int32_t height) = 0;
  // The colour-index palette hook.
  virtual int32_t FillIndexPalette(LOGPALETTE* palette);

  // Prepares a context on the bitmap selected into `dc`; false when no
  // pixel format is found or set, or no context can be made.
  bool CreateForBitmap(HDC dc, BYTE pixelType, DWORD flags);
  void MakeCurrent();
  int32_t Init();
  // Init, Render, flush into the bitmap; 1.
  int32_t RenderTo(const float* buffer, int32_t count, int32_t width, int32_t height);
  // Releases the palette, the glyph lists and the context (also run by the
  // destructor).
  void Destroy();

  HGLRC GetContext() const { return m_context; }
  HPALETTE GetPalette() const { return m_palette; }
  GLuint GetBitmapGlyphBase() const { return m_bitmapGlyphBase; }
  GLuint GetOutlineGlyphBase() const { return m_outlineGlyphBase; }
  bool IsGlyphBuilt(bool outline, uint16_t codeUnit) const {
    return (outline ? m_outlineBuilt : m_bitmapBuilt)[codeUnit] != 0;
  }

  // The glyph lists the view built in its own context (one flag per code
  // unit: bitmap and outline glyphs of the text font) and that font; the
  // picture builds the same lists. Without tables no glyph lists are built.
  void SetViewGlyphTables(const uint8_t* bitmapBuilt, const uint8_t* outlineBuilt, const LOGFONTW& textFont);

  // The fixed palette tables.
  static constexpr std::array<BYTE, 2> kOneBitRamp = {0, 255};
  static constexpr std::array<BYTE, 4> kTwoBitRamp = {0, 0x55, 0xAA, 0xFF};
  static constexpr std::array<BYTE, 8> kThreeBitRamp = {0, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};
  static constexpr std::array<int, 13> kSystemColorSlots = {0, 3, 24, 27, 64, 67, 88, 173, 181, 236, 247, 164, 91};
  static const std::array<PALETTEENTRY, 20> kSystemColors;

 protected:
  bool CreateRGBPalette();
  void BuildGlyphLists();
  void DeleteGlyphLists();

  HGLRC m_context = nullptr;
  HDC m_dc = nullptr;
  HPALETTE m_palette = nullptr;
  HPALETTE m_previousPalette = nullptr;
  int32_t m_doubleBuffered = 0;
  int32_t m_bitmapTarget = 0;
  GLuint m_bitmapGlyphBase = 0;
  GLuint m_outlineGlyphBase = 0;
  std::vector<uint8_t> m_bitmapBuilt;
  std::vector<uint8_t> m_outlineBuilt;
  CModelView* m_view;
  const uint8_t* m_viewBitmapBuilt = nullptr;
  const uint8_t* m_viewOutlineBuilt = nullptr;
  LOGFONTW m_textFont{};
};

// The map view inset of a picture: what the view knows of it.
struct SPictureMapView {
  bool on = false;
  int32_t width = 0;  // Wm, Hm: the inset in pixels
  int32_t height = 0;
  float background[4] = {1, 1, 1, 1};
  float frame[4] = {0, 0, 0, 1};
  float visibleArea[4] = {1, 0, 0, 1};
  double box[6] = {0, 0, 0, 0, 0, 0};  // the model box: x min, x max, y min, y max, z min, z max
  double mapSize = 1.0;                // the document's map size value
  double depth = 1.0;                  // d of the inset's projection
};

class CViewPictureRenderer : public CGLContext {
 public:
  explicit CViewPictureRenderer(CModelView* view) : CGLContext(view) {}

  int32_t InitGL() override;
  int32_t Render(const float* buffer, int32_t count, int32_t width, int32_t height) override;
  int32_t DrawDomainBox(int32_t width, int32_t height) override;

  // Replays one group of the feedback record (see the .cpp for the modes).
  void ReplayFeedbackGroup(int group, int mode, bool backgroundFlag);

  // Filled by the caller after construction.
  double m_modelView[16] = {};
  double m_projection[16] = {};
  GLint m_viewViewport[4] = {0, 0, 1, 1};
  GLint m_outputViewport[4] = {0, 0, 1, 1};
  const float* m_buffer = nullptr;
  int32_t m_count = 0;
  CDoc* m_doc = nullptr;
  SPictureMapView m_mapView;
  // The background when the host's background toggle is off (its colour
  // preference, 0x00BBGGRR).
  COLORREF m_userBackground = RGB(255, 255, 255);

 private:
  void FitOutputViewport(int32_t width, int32_t height);
  bool HostBackgroundToggle() const;
  void DrawMapView();
  void DrawWindowOverlays();
  void DrawColorBar();
  bool ResultsLoaded() const;

  std::map<int, int32_t> m_groupIndex;  // group -> position after its pass-through
};

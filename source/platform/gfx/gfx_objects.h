// The records behind the graphics handles (see gfx.h). A handle is the
// record's address; a record is trusted only while its signature is live,
// which lets a module use a handle that another module made. The records
// are plain data, so every module's copy of this layer reads them alike.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include <GL/osmesa.h>

#include "platform/gfx/gfx.h"
#include "platform/system/qvsystem.h"

namespace qv::gfx::detail {

inline constexpr uint64_t kDcSignature = 0x4744432D4C495645ull;
inline constexpr uint64_t kObjectSignature = 0x474F424A2D4C4956ull;
inline constexpr uint64_t kContextSignature = 0x4752432D4C495645ull;

// An RGBA8 drawing buffer, bottom row first, as OSMesa draws it.
struct SPixels {
  int width = 0;
  int height = 0;
  std::vector<BYTE> rgba;
  void Resize(int w, int h);
  BYTE* Row(int fromBottom) { return rgba.data() + static_cast<size_t>(fromBottom) * width * 4; }
};

enum class ObjectKind : uint32_t { Bitmap = 1, Font, Palette, Pen };

struct SGdiObject {
  uint64_t signature = kObjectSignature;
  ObjectKind kind = ObjectKind::Bitmap;
  int selections = 0;  // contexts holding it; it cannot be deleted meanwhile
  // Bitmap: its layout, colour table (or masks) and bits.
  BITMAPINFOHEADER header{};
  DWORD masks[3] = {0, 0, 0};
  std::vector<RGBQUAD> colors;
  std::vector<BYTE> bits;
  bool isDibSection = false;
  bool stock = false;  // a memory context's initial bitmap: freed with its context
  SPixels shadow;  // OpenGL's view of the bitmap while a context draws on it
  bool shadowDirty = false;
  // Font.
  LOGFONTW font{};
  // Palette.
  std::vector<PALETTEENTRY> entries;
  // Pen (gdi_drawing.h).
  COLORREF penColor = 0;
};

struct SDc {
  uint64_t signature = kDcSignature;
  HWND window = nullptr;  // a window surface's context; null for a memory context
  SPixels surface;        // a window surface's pixels
  SGdiObject* bitmap = nullptr;
  SGdiObject* stockBitmap = nullptr;  // a memory context's initial 1 x 1 bitmap
  SGdiObject* stockFont = nullptr;    // every context's initial font
  SGdiObject* font = nullptr;
  SGdiObject* palette = nullptr;
  int pixelFormat = 0;
  DWORD ownerThread = 0;
  // GDI drawing (gdi_drawing.h): the selected pen, the current position,
  // the text colour and alignment.
  SGdiObject* pen = nullptr;
  POINT position{0, 0};
  COLORREF textColor = 0;
  UINT textAlign = 0;
  // Logical pixels per inch; a printer's context has its own, and its
  // print job (print.cpp), dropped with the context.
  int logPixels = 96;
  std::shared_ptr<void> printJob;
};

struct SGlrc {
  uint64_t signature = kContextSignature;
  OSMesaContext mesa = nullptr;
  DWORD currentThread = 0;  // 0 when current nowhere
  SDc* currentDc = nullptr;
  SPixels scratch;  // 1 x 1, for a thread that does not own the surface
  const BYTE* bound = nullptr;  // the buffer OSMesa draws into
  int boundWidth = 0;
  int boundHeight = 0;
};

// Records are never handed back to the heap: a retired record (signature
// cleared, payload freed) waits for the next record of its kind, so a
// stale handle reads a dead or a new record, never freed memory. The
// retired records wait in the process's table (libqvsystem.so), which
// outlives every module: a module that is unloaded leaves them there for
// the next one, instead of losing them with its own statics.
template <class T>
class CRecordPool {
 public:
  static T* Take() {
    if (void* retired = qvsys_gfx_pool_take(Kind())) {
      T* record = static_cast<T*>(retired);
      *record = T{};
      return record;
    }
    return new T;
  }
  static void Give(T* record) {
    *record = T{};
    record->signature = 0;
    qvsys_gfx_pool_give(Kind(), record);
  }

 private:
  // The same text in every module built from these sources.
  static const char* Kind() { return typeid(T).name(); }
};

SDc* LiveDc(HDC dc);
SGdiObject* LiveObject(HGDIOBJ object);
SGdiObject* LiveBitmap(HGDIOBJ object);
SGlrc* LiveContext(HGLRC context);

// Bitmap geometry.
int BitmapWidth(const SGdiObject& bitmap);
int BitmapHeight(const SGdiObject& bitmap);
LONG BitmapStride(const SGdiObject& bitmap);
// The address of the bitmap row `fromTop` rows below its top.
BYTE* BitmapRowFromTop(SGdiObject& bitmap, int fromTop);

// The pixels OpenGL draws into for a context: a window's surface or a
// bitmap's shadow. Null for a memory context without a bitmap.
SPixels* DrawingPixels(SDc& dc);
// Bitmap bits -> shadow (sized to the bitmap), and shadow -> bits.
void LoadShadow(SGdiObject& bitmap);
void StoreShadow(SGdiObject& bitmap);

// One pixel of a surface as 0x00BBGGRR, top-left origin, and its writer.
COLORREF ReadPixel(SDc& dc, int x, int y);
void WritePixel(SDc& dc, int x, int y, COLORREF color);
int SurfaceWidth(SDc& dc);
int SurfaceHeight(SDc& dc);

// Ends the calling thread's OpenGL drawing on `dc` (glFinish) and writes a
// DIB section's shadow back to its bits. Null dc: whatever is current.
void FinishDrawing(SDc* dc);

// A 1 x 1 bitmap that a new memory context holds until one is selected.
SGdiObject* NewStockBitmap();
// The default font a new context holds until one is selected.
SGdiObject* NewStockFont();
// Gives a context its stock font, selected.
void GiveStockFont(SDc& dc);
// Frees the stock objects of a context that is being deleted.
void DropStockObjects(SDc& dc);

// Hands GDI's drawing on `dc` to the context the calling thread draws
// there with, if any.
void AfterGdiDrawing(SDc* dc);

// The colour bits and layout a context's surface reports.
int SurfaceColorBits(SDc& dc);

}  // namespace qv::gfx::detail

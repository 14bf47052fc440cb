// OpenGL rendering contexts on OSMesa, pixel formats and buffer swaps.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/gfx/gfx_objects.h"
#include "platform/system/qvsystem.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace qv::gfx {

// Only the exact text "0" refuses. The variable is read on each call, so a change counts from the
// next wglShareLists.
bool ShareListsRefused() {
  const char* value = std::getenv(kShareListsSwitch);
  return value != nullptr && std::strcmp(value, "0") == 0;
}

}  // namespace qv::gfx

#if defined(__SANITIZE_ADDRESS__)
// OSMesa keeps the framebuffers it makes for the buffers it is handed in a
// list of its own until the process ends; the leak checker is not to count
// them (nor the JIT's code) as ours. Weak: a program with suppressions of
// its own (the host's) lists these among them.
extern "C" __attribute__((visibility("default"), used, weak)) const char* __lsan_default_suppressions() {
  return "leak:libOSMesa.so\nleak:libLLVM\nleak:libglapi.so\n";
}
#endif

namespace qv::gfx::detail {
namespace {

constexpr LONG kErrorBusy = 170;
constexpr LONG kErrorInvalidPixelFormat = 2000;
// Formats are numbered from 1, since 0 means none chosen; the count is therefore also the highest
// valid number.
constexpr int kWindowFormat = 1;
constexpr int kBitmapFormat = 2;
constexpr int kFormatCount = 2;
constexpr DWORD kWindowFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI | PFD_DOUBLEBUFFER;
constexpr DWORD kBitmapFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI | PFD_GENERIC_FORMAT;

// llvmpipe with one rasterizer thread draws the same pixels on every run;
// a count the caller set (a benchmark) is kept.
void PinRenderer() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The driver is forced (overwrite 1), while the thread count is only a default (overwrite 0).
    // Both must be in the environment before the first OSMesa context is made, hence the call in
    // NewMesaContext.
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", "1", 0);
  });
}

OSMesaContext NewMesaContext(OSMesaContext share) {
  PinRenderer();
  // 24 depth bits, 8 stencil bits and no accumulation buffer; Describe reports the same depth and
  // stencil, so change them together.
  return OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, share);
}

void CurrentOf(DWORD thread, SGlrc** context, SDc** dc) {
  void* c = nullptr;
  void* d = nullptr;
  // The table holds plain addresses that may have been retired since, so both go through the
  // signature checks. Either result can be null without the other.
  qvsys_gfx_current(thread, &c, &d);
  *context = LiveContext(static_cast<HGLRC>(c));
  *dc = LiveDc(static_cast<HDC>(d));
}

bool BoundToShadow(const SGlrc& context, SDc& dc) {
  // Compares buffer addresses, so it is false for a context drawing into its scratch pixel, and
  // also once another bitmap is selected or the shadow's storage has moved.
  return dc.window == nullptr && dc.bitmap != nullptr && context.bound == dc.bitmap->shadow.rgba.data();
}

void Unbind(SGlrc* context, SDc* dc) {
  if (context == nullptr) return;
  // Must come first: FinishDrawing finds the context through the current table and needs it still
  // current in OSMesa. A null dc skips the write-back.
  if (dc != nullptr) FinishDrawing(dc);
  OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  context->currentThread = 0;
  context->currentDc = nullptr;
  context->bound = nullptr;
  qvsys_gfx_set_current(GetCurrentThreadId(), nullptr, nullptr);
}

// The buffer the calling thread draws into on `dc`: the surface for the
// thread that owns it, else the context's scratch pixel.
SPixels* TargetFor(SGlrc& context, SDc& dc) {
  SPixels* pixels = DrawingPixels(dc);
  if (pixels != nullptr && dc.ownerThread == GetCurrentThreadId()) {
    // Loading sizes the shadow, which may move its storage, so it has to happen before the caller
    // takes the buffer's address.
    if (dc.window == nullptr) LoadShadow(*dc.bitmap);
    return pixels;
  }
  // Sized once, so the scratch buffer's address stays the same over later binds.
  if (context.scratch.width != 1) context.scratch.Resize(1, 1);
  return &context.scratch;
}

// OSMesa draws into a buffer of its own and copies it out whole when the
// drawing is finished, so the pixels already on the surface are handed in
// first; GDI drawing in between is handed in by its own call.
void UploadPixels(const SPixels& pixels) {
  // Runs in the middle of the program's own drawing, so all state touched here is saved and put
  // back. The attribute stack does not cover the matrices, which are pushed separately below.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // Left on, any of these could alter or drop the copied pixels. With the depth and stencil tests
  // off, glDrawPixels also leaves those two buffers as they were.
  for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_FOG, GL_ALPHA_TEST,
                     GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_COLOR_LOGIC_OP, GL_DITHER}) {
    glDisable(cap);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPixelZoom(1.0f, 1.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glViewport(0, 0, pixels.width, pixels.height);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // With identity matrices (-1, -1) is the lower left corner of the viewport, where the buffer's
  // first row belongs. It lies on the clip boundary, which still counts as inside, so the raster
  // position is valid.
  glRasterPos2i(-1, -1);
  glDrawPixels(pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
  // The modelview matrix is popped first because its mode is still selected; glPopAttrib at the
  // end restores the program's matrix mode.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
}

// Makes the context current on the calling thread and records it in the context and in the
// process's table. On failure neither record is touched, so the caller must clean up.
bool Bind(SGlrc& context, SDc& dc) {
  SPixels* target = TargetFor(context, dc);
  if (OSMesaMakeCurrent(context.mesa, target->rgba.data(), GL_UNSIGNED_BYTE, target->width, target->height) ==
      GL_FALSE) {
    return false;
  }
  // Needs the context current, so it follows OSMesaMakeCurrent. The scratch pixel holds nothing
  // worth keeping.
  if (target != &context.scratch) UploadPixels(*target);
  context.currentThread = GetCurrentThreadId();
  context.currentDc = &dc;
  // Address and size are remembered so that wglMakeCurrent can tell whether the surface has been
  // resized or replaced.
  context.bound = target->rgba.data();
  context.boundWidth = target->width;
  context.boundHeight = target->height;
  qvsys_gfx_set_current(context.currentThread, &context, &dc);
  return true;
}

void Describe(SDc& dc, int format, PIXELFORMATDESCRIPTOR* out) {
  PIXELFORMATDESCRIPTOR pfd;
  pfd.dwFlags = format == kWindowFormat ? kWindowFlags : kBitmapFlags;
  pfd.iPixelType = PFD_TYPE_RGBA;
  const int bits = format == kWindowFormat ? 32 : SurfaceColorBits(dc);
  pfd.cColorBits = static_cast<BYTE>(bits);
  // Three bits of red at 0, three of green at 3 and two of blue at 6 fill the byte.
  if (bits == 8) {
    pfd.dwFlags |= PFD_NEED_PALETTE;
    pfd.cRedBits = 3;
    pfd.cRedShift = 0;
    pfd.cGreenBits = 3;
    pfd.cGreenShift = 3;
    pfd.cBlueBits = 2;
    pfd.cBlueShift = 6;
  } else if (bits == 16) {
    // Five bits each: blue in bits 0 to 4, green in 5 to 9, red in 10 to 14; the top bit is
    // unused.
    pfd.cRedBits = pfd.cGreenBits = pfd.cBlueBits = 5;
    pfd.cRedShift = 10;
    pfd.cGreenShift = 5;
    pfd.cBlueShift = 0;
  } else {
    // For 24 and 32 bits blue is the lowest byte; only 32 bits leave room for alpha.
    pfd.cRedBits = pfd.cGreenBits = pfd.cBlueBits = 8;
    pfd.cRedShift = 16;
    pfd.cGreenShift = 8;
    pfd.cBlueShift = 0;
    if (bits == 32) {
      pfd.cAlphaBits = 8;
      pfd.cAlphaShift = 24;
    }
  }
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  *out = pfd;
}

}  // namespace

SGlrc* LiveContext(HGLRC context) {
  auto* c = reinterpret_cast<SGlrc*>(context);
  // The signature can be read even through a stale handle, because CRecordPool keeps retired
  // records allocated and sets their signature to 0.
  return c != nullptr && c->signature == kContextSignature ? c : nullptr;
}

void FinishDrawing(SDc* dc) {
  SGlrc* context = nullptr;
  SDc* current = nullptr;
  CurrentOf(GetCurrentThreadId(), &context, &current);
  // Does nothing unless the surface is current on this very thread, as glFinish acts on the
  // thread's own context.
  if (context == nullptr || current == nullptr || (dc != nullptr && dc != current)) return;
  glFinish();
  // A window's surface is the buffer OSMesa writes to, so only a bitmap needs the extra copy from
  // shadow to bits.
  if (BoundToShadow(*context, *current)) StoreShadow(*current->bitmap);
}

void AfterGdiDrawing(SDc* dc) {
  SGlrc* context = nullptr;
  SDc* current = nullptr;
  CurrentOf(GetCurrentThreadId(), &context, &current);
  if (context == nullptr || current != dc) return;
  if (dc->window == nullptr && dc->bitmap != nullptr && BoundToShadow(*context, *dc)) {
    // GDI drew into the bitmap's bits, so they go to the shadow first and from there to OpenGL. On
    // a window GDI's pixels are already in the surface, and one upload is enough.
    LoadShadow(*dc->bitmap);
    UploadPixels(dc->bitmap->shadow);
  } else if (dc->window != nullptr && context->bound == dc->surface.rgba.data()) {
    UploadPixels(dc->surface);
  }
}

}  // namespace qv::gfx::detail

using namespace qv::gfx::detail;

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* wanted) {
  SDc* d = LiveDc(dc);
  if (d == nullptr || wanted == nullptr) return 0;
  // Double buffering is a preference, not a requirement.
  const DWORD required = wanted->dwFlags & ~PFD_DOUBLEBUFFER;
  if (wanted->iPixelType != PFD_TYPE_RGBA) return 0;
  const int format = d->window != nullptr ? kWindowFormat : kBitmapFormat;
  const DWORD offered = format == kWindowFormat ? kWindowFlags : kBitmapFlags;
  // Refuses a flag the surface does not offer: PFD_DRAW_TO_WINDOW on a memory context gives 0.
  // PFD_NEED_PALETTE is let through, and the wanted colour and depth sizes are not compared.
  return (required & ~(offered | PFD_NEED_PALETTE)) == 0 ? format : 0;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  SDc* d = LiveDc(dc);
  const int wanted = d != nullptr && d->window != nullptr ? kWindowFormat : kBitmapFormat;
  // A format can be set once; setting the same one again succeeds. It must be the one that fits
  // the surface, 1 for a window and 2 for a memory context.
  if (d == nullptr || format != wanted || (d->pixelFormat != 0 && d->pixelFormat != format)) {
    SetLastError(kErrorInvalidPixelFormat);
    return FALSE;
  }
  d->pixelFormat = format;
  return TRUE;
}

int GetPixelFormat(HDC dc) {
  SDc* d = LiveDc(dc);
  return d != nullptr ? d->pixelFormat : 0;
}

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* out) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return 0;
  // A null out only asks for the number of formats.
  if (out != nullptr) {
    if (format < 1 || format > kFormatCount || size < sizeof(PIXELFORMATDESCRIPTOR)) return 0;
    Describe(*d, format, out);
  }
  return kFormatCount;
}

BOOL SwapBuffers(HDC dc) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return FALSE;
  // There is no second buffer to exchange: finishing the drawing is what brings it to the surface.
  // If the surface is not current on this thread nothing happens, and the call still succeeds.
  FinishDrawing(d);
  return TRUE;
}

HGLRC wglCreateContext(HDC dc) {
  SDc* d = LiveDc(dc);
  if (d == nullptr || d->pixelFormat == 0) {
    SetLastError(d == nullptr ? ERROR_INVALID_HANDLE : kErrorInvalidPixelFormat);
    return nullptr;
  }
  SGlrc* context = CRecordPool<SGlrc>::Take();
  context->mesa = NewMesaContext(nullptr);
  if (context->mesa == nullptr) {
    CRecordPool<SGlrc>::Give(context);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HGLRC>(context);
}

BOOL wglDeleteContext(HGLRC rc) {
  SGlrc* context = LiveContext(rc);
  if (context == nullptr) return FALSE;
  const DWORD me = GetCurrentThreadId();
  if (context->currentThread != 0 && context->currentThread != me) {
    SetLastError(kErrorBusy);
    return FALSE;
  }
  // The context may be current on the calling thread; it is then finished and released before
  // OSMesa destroys it, so that its last drawing reaches the surface.
  if (context->currentThread == me) Unbind(context, context->currentDc);
  OSMesaDestroyContext(context->mesa);
  CRecordPool<SGlrc>::Give(context);
  return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC rc) {
  const DWORD me = GetCurrentThreadId();
  SGlrc* previous = nullptr;
  SDc* previousDc = nullptr;
  CurrentOf(me, &previous, &previousDc);
  // Releasing ignores dc and succeeds even when nothing was current.
  if (rc == nullptr) {
    Unbind(previous, previousDc);
    return TRUE;
  }
  SGlrc* context = LiveContext(rc);
  SDc* d = LiveDc(dc);
  if (context == nullptr || d == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (context->currentThread != 0 && context->currentThread != me) {
    SetLastError(kErrorBusy);
    return FALSE;
  }
  if (d->pixelFormat == 0) {
    SetLastError(kErrorInvalidPixelFormat);
    return FALSE;
  }
  SPixels* pixels = DrawingPixels(*d);
  // The size is compared as well as the address, since a resized surface may keep its storage. A
  // context bound to its scratch pixel does not match and is bound again.
  const bool unchanged = previous == context && previousDc == d && pixels != nullptr &&
                         context->bound == pixels->rgba.data() && context->boundWidth == pixels->width &&
                         context->boundHeight == pixels->height;
  if (unchanged) return TRUE;
  // Must precede Bind, which reloads the shadow from the bitmap's bits: unfinished drawing on the
  // same bitmap would be overwritten by the older bits.
  if (previous != nullptr) FinishDrawing(previousDc);
  if (previous != nullptr && previous != context) {
    // Clearing the thread lets another thread take the old context. Its entry in the process's
    // table is replaced by Bind.
    previous->currentThread = 0;
    previous->currentDc = nullptr;
    previous->bound = nullptr;
  }
  if (!Bind(*context, *d)) {
    // Passes no surface, so nothing is finished or written back; the context and the thread's
    // table entry are only cleared.
    Unbind(context, nullptr);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

HGLRC wglGetCurrentContext() {
  void* c = nullptr;
  qvsys_gfx_current(GetCurrentThreadId(), &c, nullptr);
  // The stored address is returned only while its record is live, so a deleted context reads as
  // none.
  return LiveContext(static_cast<HGLRC>(c)) != nullptr ? static_cast<HGLRC>(c) : nullptr;
}

HDC wglGetCurrentDC() {
  void* d = nullptr;
  qvsys_gfx_current(GetCurrentThreadId(), nullptr, &d);
  return LiveDc(static_cast<HDC>(d)) != nullptr ? static_cast<HDC>(d) : nullptr;
}

// OSMesa shares lists only when a context is made: the target, which must
// still be empty, is made again with the source as its partner. A target
// current on the calling thread stays current.
BOOL wglShareLists(HGLRC source, HGLRC target) {
  if (qv::gfx::ShareListsRefused()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  SGlrc* from = LiveContext(source);
  SGlrc* to = LiveContext(target);
  const DWORD me = GetCurrentThreadId();
  if (from == nullptr || to == nullptr || from == to) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (to->currentThread != 0 && to->currentThread != me) {
    SetLastError(kErrorBusy);
    return FALSE;
  }
  // Made before the old context is destroyed, so a failure here leaves the target as it was.
  OSMesaContext shared = NewMesaContext(from->mesa);
  if (shared == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Kept in a local because Unbind clears currentDc, and Bind needs it afterwards.
  SDc* dc = to->currentThread == me ? to->currentDc : nullptr;
  if (dc != nullptr) Unbind(to, dc);
  OSMesaDestroyContext(to->mesa);
  // The record, and with it the caller's handle, stays the same; lists, textures and state of the
  // old OSMesa context are gone.
  to->mesa = shared;
  if (dc != nullptr && !Bind(*to, *dc)) return FALSE;
  return TRUE;
}

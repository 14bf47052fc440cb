// The font and picture libraries of the host module, loaded on first use.
//
// Only the post-processor's views set text (the platform's glyphs, through
// FreeType) and write JPEG pictures (the views' exports), yet linking the
// two libraries maps them, and FreeType's own PNG, brotli and bzip2
// libraries, into every process that opens a project, the mesh and solve
// stages included. So the module defines the few entry points its code
// calls, and each forwards to the library's function, which the first call
// of any of them opens, as drawing_libraries.cpp does for OpenGL. Linked
// with --as-needed, the module then names neither library.
//
// A library that cannot be loaded is reported once; then FreeType's calls
// answer an error (no text is set) and the JPEG writer's first call takes
// its error exit, so the picture is reported as not written.
#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <jpeglib.h>

namespace {

// The library's handle, opened once; null when it cannot be loaded.
void* Open(const char* file, std::once_flag* once, void** handle) {
  std::call_once(*once, [&] {
    *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (*handle == nullptr) std::fprintf(stderr, "tevlor: the library %s cannot be loaded: %s\n", file, dlerror());
  });
  return *handle;
}

void* FontSymbol(const char* name) {
  static std::once_flag once;
  static void* handle = nullptr;
  void* library = Open("libfreetype.so.6", &once, &handle);
  return library != nullptr ? dlsym(library, name) : nullptr;
}

void* PictureSymbol(const char* name) {
  static std::once_flag once;
  static void* handle = nullptr;
  void* library = Open("libjpeg.so.62", &once, &handle);
  return library != nullptr ? dlsym(library, name) : nullptr;
}

// FreeType's answer when its library is missing.
constexpr FT_Error kNoFontLibrary = FT_Err_Cannot_Open_Resource;

// The JPEG writer's call when its library is missing: the error exit of
// the object's error manager, which the writer makes jump back.
void NoPictureLibrary(j_compress_ptr info) {
  if (info != nullptr && info->err != nullptr && info->err->error_exit != nullptr)
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
}

}  // namespace

#define QV_FORWARD(symbol, ret, name, params, args, missing) \
  extern "C" ret name params {                                \
    using Fn = ret(*) params;                                 \
    static const Fn real = reinterpret_cast<Fn>(symbol(#name)); \
    if (real == nullptr) missing;                             \
    return real args;                                         \
  }

QV_FORWARD(FontSymbol, FT_Error, FT_Init_FreeType, (FT_Library * library), (library), return kNoFontLibrary)
QV_FORWARD(FontSymbol, FT_Error, FT_Done_FreeType, (FT_Library library), (library), return kNoFontLibrary)
QV_FORWARD(FontSymbol, FT_Error, FT_New_Face, (FT_Library library, const char* path, FT_Long index, FT_Face* face),
           (library, path, index, face), return kNoFontLibrary)
QV_FORWARD(FontSymbol, FT_Error, FT_Done_Face, (FT_Face face), (face), return kNoFontLibrary)
QV_FORWARD(FontSymbol, FT_Error, FT_Set_Pixel_Sizes, (FT_Face face, FT_UInt width, FT_UInt height),
           (face, width, height), return kNoFontLibrary)
QV_FORWARD(FontSymbol, FT_Error, FT_Load_Char, (FT_Face face, FT_ULong code, FT_Int32 flags), (face, code, flags),
           return kNoFontLibrary)
QV_FORWARD(FontSymbol, FT_Error, FT_Outline_Decompose,
           (FT_Outline * outline, const FT_Outline_Funcs* funcs, void* user), (outline, funcs, user),
           return kNoFontLibrary)

// The error manager is the caller's: without the library it is cleared and
// handed back, so that the caller can set its error exit.
QV_FORWARD(PictureSymbol, struct jpeg_error_mgr*, jpeg_std_error, (struct jpeg_error_mgr * err), (err),
           { *err = jpeg_error_mgr{}; return err; })
QV_FORWARD(PictureSymbol, void, jpeg_CreateCompress, (j_compress_ptr info, int version, size_t size),
           (info, version, size), return NoPictureLibrary(info))
QV_FORWARD(PictureSymbol, void, jpeg_destroy_compress, (j_compress_ptr info), (info), return)
QV_FORWARD(PictureSymbol, void, jpeg_set_defaults, (j_compress_ptr info), (info), return NoPictureLibrary(info))
QV_FORWARD(PictureSymbol, void, jpeg_set_quality, (j_compress_ptr info, int quality, boolean baseline),
           (info, quality, baseline), return NoPictureLibrary(info))
QV_FORWARD(PictureSymbol, void, jpeg_start_compress, (j_compress_ptr info, boolean all_tables), (info, all_tables),
           return NoPictureLibrary(info))
QV_FORWARD(PictureSymbol, JDIMENSION, jpeg_write_scanlines, (j_compress_ptr info, JSAMPARRAY lines, JDIMENSION count),
           (info, lines, count), { NoPictureLibrary(info); return 0; })
QV_FORWARD(PictureSymbol, void, jpeg_finish_compress, (j_compress_ptr info), (info), return NoPictureLibrary(info))

// The drawing libraries of `tevlor`, loaded on first use.
//
// Only the post-processor's views draw (the stand-in host's view frames and
// the platform's rendering contexts and glyphs), yet linking the off-screen
// OpenGL library costs every verb its start: it brings a compiler back end
// whose start-up alone is tens of milliseconds and thousands of page faults.
// So the executable defines the few OpenGL, GLU and off-screen context
// entry points that its own code calls, and each forwards to the library's
// function, which the first call of any of them opens. Linked with
// --as-needed, the executable then names none of those libraries.
//
// The post-processor's own module links the libraries as usual: these
// definitions are not exported, so its calls bind to the libraries
// directly, and both reach the one copy that the process loads.
#include <dlfcn.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/osmesa.h>

#include <cstdio>
#include <mutex>

namespace {

// The off-screen library first and global, so that GLU's own OpenGL calls
// bind to it rather than to the dispatch library GLU depends on.
constexpr const char* kLibraries[] = {"libOSMesa.so.8", "libGLU.so.1"};

struct SDrawingLibraries {
  void* handles[2] = {nullptr, nullptr};
};

const SDrawingLibraries& Libraries() {
  static SDrawingLibraries libraries;
  static std::once_flag opened;
  std::call_once(opened, [] {
    for (int i = 0; i < 2; ++i) {
      libraries.handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_GLOBAL);
      if (libraries.handles[i] == nullptr)
        std::fprintf(stderr, "tevlor: the drawing library %s cannot be loaded: %s\n", kLibraries[i], dlerror());
    }
  });
  return libraries;
}

// The library's function of that name, or null (nothing is drawn then:
// a context cannot be made, and the calls do nothing).
void* DrawingSymbol(const char* name) {
  for (void* handle : Libraries().handles) {
    if (handle == nullptr) continue;
    if (void* symbol = dlsym(handle, name)) return symbol;
  }
  return nullptr;
}

}  // namespace

#define QV_FORWARD(ret, name, params, args)                                 \
  extern "C" ret GLAPIENTRY name params {                                   \
    using R = ret;                                                          \
    using Fn = R(GLAPIENTRY*) params;                                       \
    static const Fn real = reinterpret_cast<Fn>(DrawingSymbol(#name));     \
    if (real == nullptr) return R();                                        \
    return real args;                                                       \
  }

// Off-screen contexts.
QV_FORWARD(OSMesaContext, OSMesaCreateContextExt,
           (GLenum format, GLint depthBits, GLint stencilBits, GLint accumBits, OSMesaContext share),
           (format, depthBits, stencilBits, accumBits, share))
QV_FORWARD(void, OSMesaDestroyContext, (OSMesaContext context), (context))
QV_FORWARD(GLboolean, OSMesaMakeCurrent,
           (OSMesaContext context, void* buffer, GLenum type, GLsizei width, GLsizei height),
           (context, buffer, type, width, height))

// OpenGL.
QV_FORWARD(void, glBegin, (GLenum mode), (mode))
QV_FORWARD(void, glBitmap,
           (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
            const GLubyte* bitmap),
           (width, height, xorig, yorig, xmove, ymove, bitmap))
QV_FORWARD(void, glClear, (GLbitfield mask), (mask))
QV_FORWARD(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))
QV_FORWARD(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))
QV_FORWARD(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
QV_FORWARD(void, glColorMaterial, (GLenum face, GLenum mode), (face, mode))
QV_FORWARD(void, glDisable, (GLenum cap), (cap))
QV_FORWARD(void, glDrawPixels, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels),
           (width, height, format, type, pixels))
QV_FORWARD(void, glEnable, (GLenum cap), (cap))
QV_FORWARD(void, glEnd, (void), ())
QV_FORWARD(void, glEndList, (void), ())
QV_FORWARD(void, glFinish, (void), ())
QV_FORWARD(void, glGetDoublev, (GLenum name, GLdouble* values), (name, values))
QV_FORWARD(void, glGetIntegerv, (GLenum name, GLint* values), (name, values))
QV_FORWARD(void, glLightModeli, (GLenum name, GLint value), (name, value))
QV_FORWARD(void, glLightfv, (GLenum light, GLenum name, const GLfloat* values), (light, name, values))
QV_FORWARD(void, glLoadIdentity, (void), ())
QV_FORWARD(void, glMatrixMode, (GLenum mode), (mode))
QV_FORWARD(void, glNewList, (GLuint list, GLenum mode), (list, mode))
QV_FORWARD(void, glNormal3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))
QV_FORWARD(void, glNormal3fv, (const GLfloat* v), (v))
QV_FORWARD(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),
           (l, r, b, t, n, f))
QV_FORWARD(void, glPixelStorei, (GLenum name, GLint value), (name, value))
QV_FORWARD(void, glPixelZoom, (GLfloat x, GLfloat y), (x, y))
QV_FORWARD(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))
QV_FORWARD(void, glPopAttrib, (void), ())
QV_FORWARD(void, glPopClientAttrib, (void), ())
QV_FORWARD(void, glPopMatrix, (void), ())
QV_FORWARD(void, glPushAttrib, (GLbitfield mask), (mask))
QV_FORWARD(void, glPushClientAttrib, (GLbitfield mask), (mask))
QV_FORWARD(void, glPushMatrix, (void), ())
QV_FORWARD(void, glRasterPos2i, (GLint x, GLint y), (x, y))
QV_FORWARD(void, glTranslated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))
QV_FORWARD(void, glVertex3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))
QV_FORWARD(void, glVertex3dv, (const GLdouble* v), (v))
QV_FORWARD(void, glVertex3fv, (const GLfloat* v), (v))
QV_FORWARD(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

// GLU: the glyph outlines' tessellator and the view's projections.
QV_FORWARD(void, gluDeleteTess, (GLUtesselator * tess), (tess))
QV_FORWARD(void, gluLookAt,
           (GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux, GLdouble uy,
            GLdouble uz),
           (ex, ey, ez, cx, cy, cz, ux, uy, uz))
QV_FORWARD(GLUtesselator*, gluNewTess, (void), ())
QV_FORWARD(GLint, gluProject,
           (GLdouble x, GLdouble y, GLdouble z, const GLdouble* model, const GLdouble* proj, const GLint* view,
            GLdouble* wx, GLdouble* wy, GLdouble* wz),
           (x, y, z, model, proj, view, wx, wy, wz))
QV_FORWARD(void, gluTessBeginContour, (GLUtesselator * tess), (tess))
QV_FORWARD(void, gluTessBeginPolygon, (GLUtesselator * tess, GLvoid* data), (tess, data))
QV_FORWARD(void, gluTessCallback, (GLUtesselator * tess, GLenum which, _GLUfuncptr callback), (tess, which, callback))
QV_FORWARD(void, gluTessEndContour, (GLUtesselator * tess), (tess))
QV_FORWARD(void, gluTessEndPolygon, (GLUtesselator * tess), (tess))
QV_FORWARD(void, gluTessNormal, (GLUtesselator * tess, GLdouble x, GLdouble y, GLdouble z), (tess, x, y, z))
QV_FORWARD(void, gluTessProperty, (GLUtesselator * tess, GLenum which, GLdouble value), (tess, which, value))
QV_FORWARD(void, gluTessVertex, (GLUtesselator * tess, GLdouble* location, GLvoid* data), (tess, location, data))

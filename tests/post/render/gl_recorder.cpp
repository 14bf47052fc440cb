/*
 * Defines GL functions under their own names, so that calls from code linked into the test binary
 * arrive here first. Each wrapper notes its name and arguments with the current GLRecorder, if
 * there is one, and then forwards to the real function. The recorder keeps the calls in the order
 * they were made, and its queries filter that list. The link between the two sides is a single
 * global pointer, set by the recorder's constructor and cleared by its destructor.
 */
#include "post/render/gl_recorder.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <algorithm>
#include <initializer_list>

namespace {
// One recorder receives calls at a time, and it is not owned here. Null means that calls are
// forwarded without being noted.
GLRecorder* g_recorder = nullptr;

void Note(const char* name, std::initializer_list<double> args) {
  if (g_recorder != nullptr) g_recorder->Add({name, std::vector<double>(args)});
}
template <class T>
void NoteArray(const char* name, const T* values, int count) {
  if (g_recorder == nullptr) return;
  GLCall call{name, {}};
  // A null pointer is noted as a call with no arguments instead of being read.
  for (int i = 0; values != nullptr && i < count; ++i) call.args.push_back(static_cast<double>(values[i]));
  g_recorder->Add(std::move(call));
}
template <class F>
F Real(const char* name) {
  // RTLD_NEXT searches the objects after this one, which finds the GL library's function. A plain
  // lookup could return the wrapper itself and recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

GLRecorder::GLRecorder() { g_recorder = this; }
GLRecorder::~GLRecorder() {
  // The pointer is cleared only if it is still this recorder's. When a second recorder has taken
  // over, destroying the first leaves the second recording.
  if (g_recorder == this) g_recorder = nullptr;
}

// Names must match exactly, so counting glVertex3f leaves out glVertex3fv.
int GLRecorder::Count(const std::string& name) const {
  return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), [&](const GLCall& c) { return c.name == name; }));
}

// The result holds copies, so it stays valid after Clear or further calls.
std::vector<GLCall> GLRecorder::Named(const std::string& name) const {
  std::vector<GLCall> out;
  for (const GLCall& c : m_calls)
    if (c.name == name) out.push_back(c);
  return out;
}

std::vector<std::vector<double>> GLRecorder::Vertices() const {
  std::vector<std::vector<double>> out;
  for (const GLCall& c : m_calls)
    if (c.name.rfind("glVertex3", 0) == 0) out.push_back(c.args);
  return out;
}

std::vector<std::string> GLRecorder::Names() const {
  std::vector<std::string> out;
  for (const GLCall& c : m_calls) out.push_back(c.name);
  return out;
}

// Zero means as many pops as pushes; two pushes and one pop give 1, and a surplus of pops is
// negative. Only the totals are compared, not their order.
int GLRecorder::MatrixDepth() const { return Count("glPushMatrix") - Count("glPopMatrix"); }

// ---- the recorded entry points ----
#define QV_GL_SCALAR(ret, fn, params, names, ...)     \
  extern "C" ret fn params {                          \
    Note(#fn, {__VA_ARGS__});                         \
    static auto real = Real<ret(*) params>(#fn);      \
    return real names;                                \
  }
// The count n is the number of values that the entry point reads through its pointer, such as 3
// for glVertex3fv and 16 for a matrix. The real function is looked up once, at the first call, and
// kept in a static.
#define QV_GL_ARRAY(fn, T, n)                          \
  extern "C" void fn(const T* v) {                     \
    NoteArray(#fn, v, n);                              \
    static auto real = Real<void (*)(const T*)>(#fn);  \
    real(v);                                           \
  }

// Each entry gives the return type, the name, the parameters, the names to forward and the values
// to note. Integer arguments are cast because a braced list of doubles rejects the narrowing
// conversion, while floats widen by themselves. The signature has to match the one in GL/gl.h,
// since the real function is called through a pointer of that type.
QV_GL_SCALAR(void, glBegin, (GLenum mode), (mode), static_cast<double>(mode))
QV_GL_SCALAR(void, glEnd, (), ())
QV_GL_SCALAR(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b), r, g, b)
QV_GL_SCALAR(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), r, g, b, a)
QV_GL_SCALAR(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glVertex3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glNormal3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glPushMatrix, (), ())
QV_GL_SCALAR(void, glPopMatrix, (), ())
QV_GL_SCALAR(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glTranslated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glRotatef, (GLfloat a, GLfloat x, GLfloat y, GLfloat z), (a, x, y, z), a, x, y, z)
QV_GL_SCALAR(void, glRotated, (GLdouble a, GLdouble x, GLdouble y, GLdouble z), (a, x, y, z), a, x, y, z)
QV_GL_SCALAR(void, glListBase, (GLuint base), (base), static_cast<double>(base))
QV_GL_SCALAR(void, glCallList, (GLuint list), (list), static_cast<double>(list))
QV_GL_SCALAR(void, glCallLists, (GLsizei n, GLenum type, const GLvoid* lists), (n, type, lists),
             static_cast<double>(n), static_cast<double>(type))
QV_GL_SCALAR(void, glEnable, (GLenum cap), (cap), static_cast<double>(cap))
QV_GL_SCALAR(void, glDisable, (GLenum cap), (cap), static_cast<double>(cap))
QV_GL_SCALAR(void, glLineWidth, (GLfloat w), (w), w)
QV_GL_SCALAR(void, glRasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glRasterPos3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z), x, y, z)
QV_GL_SCALAR(void, glRasterPos2i, (GLint x, GLint y), (x, y), static_cast<double>(x), static_cast<double>(y))
QV_GL_SCALAR(void, glNewList, (GLuint list, GLenum mode), (list, mode), static_cast<double>(list),
             static_cast<double>(mode))
QV_GL_SCALAR(void, glEndList, (), ())
QV_GL_ARRAY(glColor3fv, GLfloat, 3)
QV_GL_ARRAY(glColor4fv, GLfloat, 4)
QV_GL_ARRAY(glVertex3fv, GLfloat, 3)
QV_GL_ARRAY(glVertex3dv, GLdouble, 3)
QV_GL_ARRAY(glNormal3fv, GLfloat, 3)
QV_GL_ARRAY(glNormal3dv, GLdouble, 3)
QV_GL_ARRAY(glMultMatrixd, GLdouble, 16)
QV_GL_ARRAY(glMultMatrixf, GLfloat, 16)

// bar: the colour bar's window-space drawing
QV_GL_SCALAR(void, glVertex2f, (GLfloat x, GLfloat y), (x, y), x, y)
QV_GL_SCALAR(void, glRasterPos2f, (GLfloat x, GLfloat y), (x, y), x, y)

extern "C" void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  if (g_recorder != nullptr) {
    // Written out by hand because the call mixes scalars with an array: args[0] is the face,
    // args[1] the parameter name, and the values start at args[2].
    GLCall call{"glMaterialfv", {static_cast<double>(face), static_cast<double>(pname)}};
    for (int i = 0; params != nullptr && i < 4; ++i) call.args.push_back(params[i]);
    g_recorder->Add(std::move(call));
  }
  // Forwarding stays outside the check above, so the material is set whether or not a recorder is
  // alive.
  static auto real = Real<void (*)(GLenum, GLenum, const GLfloat*)>("glMaterialfv");
  real(face, pname, params);
}

// ---- glyph primitives: byte colours ----
QV_GL_SCALAR(void, glColor3ub, (GLubyte r, GLubyte g, GLubyte b), (r, g, b), static_cast<double>(r),
             static_cast<double>(g), static_cast<double>(b))
// --- scene decorations and text ---
QV_GL_ARRAY(glLoadMatrixd, GLdouble, 16)
QV_GL_SCALAR(GLuint, glGenLists, (GLsizei range), (range), static_cast<double>(range))
QV_GL_SCALAR(void, glDeleteLists, (GLuint list, GLsizei range), (list, range), static_cast<double>(list),
             static_cast<double>(range))
QV_GL_SCALAR(void, glFrontFace, (GLenum mode), (mode), static_cast<double>(mode))
QV_GL_SCALAR(void, glPushAttrib, (GLbitfield mask), (mask), static_cast<double>(mask))
QV_GL_SCALAR(void, glPopAttrib, (), ())
QV_GL_SCALAR(void, glLightModeli, (GLenum pname, GLint param), (pname, param), static_cast<double>(pname),
             static_cast<double>(param))
QV_GL_SCALAR(void, glScaled, (GLdouble x, GLdouble y, GLdouble z), (x, y, z), x, y, z)

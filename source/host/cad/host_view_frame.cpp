/*
 * Draws the host's model into a window surface with OpenGL and reads the picture back. SetModel
 * turns the bodies into flat arrays of triangles and normals and keeps their box; the box,
 * orientation and scale then give the matrices that Begin sets up. A frame runs Begin, DrawModel,
 * End, with the context current from Begin to End. Project uses the matrices saved by the last
 * Begin, so a change of size, scale or orientation reaches it with the next frame.
 */
#include "host/cad/host_view_frame.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>

#include "host/cad/host_model.h"

namespace qv::host {

namespace {

// Each entry is a name, the direction the viewer looks in and the screen-up. Directions need not
// have unit length ("iso" has not), so the code that builds axes from them normalizes first.
constexpr SViewOrientation kOrientations[] = {
    {"front", {0, 0, -1}, {0, 1, 0}},  {"back", {0, 0, 1}, {0, 1, 0}},   {"top", {0, -1, 0}, {0, 0, -1}},
    {"bottom", {0, 1, 0}, {0, 0, 1}},  {"right", {-1, 0, 0}, {0, 1, 0}}, {"left", {1, 0, 0}, {0, 1, 0}},
    {"iso", {-1, -1, -1}, {0, 1, 0}},
};

// The share of the frame the model fills.
constexpr double kFit = 0.9;

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
// A zero vector is left as it is, which avoids a division by zero.
void Normalize(double v[3]) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (n > 0) for (int i = 0; i < 3; ++i) v[i] /= n;
}
double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The triangles of a copy of `solid`, meshed within `deflection`, each
// facing out of the body.
void AppendTriangles(const TopoDS_Shape& solid, double deflection, std::vector<float>* triangles,
                     std::vector<float>* normals) {
  // Meshing stores its triangulation in the faces of the shape, so it runs on a copy and the
  // document's body keeps its own state.
  const TopoDS_Shape copy = BRepBuilderAPI_Copy(solid).Shape();
  // The deflection is an absolute length in model units (the first false), the angular limit is
  // 0.5 rad, and the mesher runs serially (the last false).
  BRepMesh_IncrementalMesh mesh(copy, deflection, false, 0.5, false);
  for (TopExp_Explorer faces(copy, TopAbs_FACE); faces.More(); faces.Next()) {
    const TopoDS_Face& face = TopoDS::Face(faces.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, location);
    // A face the mesher gave no triangles is left out of the picture; the rest of the body is
    // still drawn.
    if (tri.IsNull()) continue;
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
      int n[3];
      tri->Triangle(t).Get(n[0], n[1], n[2]);
      // Triangles follow the underlying surface, not the face's orientation. Swapping two corners,
      // 1 2 3 to 1 3 2, turns the winding and so the normal computed below.
      if (reversed) std::swap(n[1], n[2]);
      double p[3][3];
      for (int k = 0; k < 3; ++k) {
        // Nodes are stored in the face's local frame; the location puts them in the body's.
        const gp_Pnt q = tri->Node(n[k]).Transformed(location.Transformation());
        p[k][0] = q.X(), p[k][1] = q.Y(), p[k][2] = q.Z();
        for (int c = 0; c < 3; ++c) triangles->push_back(static_cast<float>(p[k][c]));
      }
      const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      double normal[3];
      // One flat normal for the whole triangle. A triangle without area gets a zero normal, but
      // still gets an entry, so that both arrays stay in step.
      Cross(e1, e2, normal);
      Normalize(normal);
      for (double c : normal) normals->push_back(static_cast<float>(c));
    }
  }
}

}  // namespace

// The name must match exactly, including case. The pointer is into the constant table, so the
// caller does not free it.
const SViewOrientation* FindViewOrientation(const std::string& name) {
  for (const SViewOrientation& o : kOrientations)
    if (name == o.name) return &o;
  return nullptr;
}

HostViewFrame::~HostViewFrame() {
  // The context is deleted before the surface it was made on.
  if (context_ != nullptr) wglDeleteContext(context_);
  if (window_ != nullptr) DestroyWindowSurface(window_);
}

// The members are set at the very end, so after a failure the object is still empty and its
// destructor releases nothing; the failure paths give back the surface themselves.
bool HostViewFrame::Create(HWND window, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  HDC dc = CreateWindowSurface(window, width, height);
  if (dc == nullptr) return false;
  PIXELFORMATDESCRIPTOR wanted;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = 32;
  wanted.cDepthBits = 24;
  wanted.cStencilBits = 8;
  const int format = ChoosePixelFormat(dc, &wanted);
  // The pixel format has to be set on the device context before wglCreateContext can make a
  // context for it.
  if (format == 0 || !SetPixelFormat(dc, format, &wanted)) {
    DestroyWindowSurface(window);
    return false;
  }
  HGLRC context = wglCreateContext(dc);
  if (context == nullptr) {
    DestroyWindowSurface(window);
    return false;
  }
  window_ = window;
  dc_ = dc;
  context_ = context;
  width_ = width;
  height_ = height;
  return true;
}

// Keeps the context and swaps in the new device context, which the next Begin makes current. On
// failure the old size and device context stay in use.
bool HostViewFrame::Resize(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || window_ == nullptr) return false;
  HDC dc = CreateWindowSurface(window_, width, height);
  if (dc == nullptr) return false;
  dc_ = dc;
  width_ = width;
  height_ = height;
  return true;
}

void HostViewFrame::SetModel(const qvhost::CHostModel& model) {
  triangles_.clear();
  normals_.clear();
  const auto& box = model.Box();
  const double diagonal = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                                    (box[5] - box[2]) * (box[5] - box[2]));
  // The allowed deviation grows with the model: 0.2 % of the box diagonal, so a 30 x 40 x 0 box
  // with diagonal 50 is meshed within 0.1. The fixed value serves a box without extent, as the
  // mesher needs a positive deflection.
  const double deflection = diagonal > 0 ? diagonal * 0.002 : 1e-4;
  for (const qvhost::SHostBody& body : model.Bodies()) AppendTriangles(body.solid, deflection, &triangles_, &normals_);
  box_ = box;
}

// Model units a pixel of the fitted frame (zoom 1) spans.
double HostViewFrame::PerPixelFitted() const {
  const double centre[3] = {(box_[0] + box_[3]) / 2, (box_[1] + box_[4]) / 2, (box_[2] + box_[5]) / 2};
  double d[3] = {orientation_.direction[0], orientation_.direction[1], orientation_.direction[2]};
  Normalize(d);
  double right[3], up[3];
  // The stored up need not be perpendicular to the direction, so it is rebuilt from right and d.
  // For "iso", right becomes about (0.71, 0, -0.71) and up about (-0.41, 0.82, -0.41).
  Cross(d, orientation_.up, right);
  Normalize(right);
  Cross(right, d, up);
  double halfW = 0, halfH = 0, radius = 0;
  // The bits of corner choose minimum or maximum for x, y and z: corner 5 is maximum x, minimum y,
  // maximum z.
  for (int corner = 0; corner < 8; ++corner) {
    const double p[3] = {box_[(corner & 1) ? 3 : 0] - centre[0], box_[(corner & 2) ? 4 : 1] - centre[1],
                         box_[(corner & 4) ? 5 : 2] - centre[2]};
    halfW = std::max(halfW, std::fabs(Dot(p, right)));
    halfH = std::max(halfH, std::fabs(Dot(p, up)));
    radius = std::max(radius, std::sqrt(Dot(p, p)));
  }
  if (radius <= 0) radius = 1;
  // The tighter side decides. A 2 x 2 x 2 box seen from the front in 200 x 100 pixels needs 2 /
  // 180 across and 2 / 90 down; the larger, 0.022 units a pixel, makes it 90 pixels high.
  const double perPixel = std::max(2 * halfW / (kFit * width_), 2 * halfH / (kFit * height_));
  // A box that projects to a single point has no width or height to fit; its radius (1 for a box
  // without extent) takes their place, so Scale never divides by zero.
  return perPixel > 0 ? perPixel : 2 * radius / (kFit * std::min(width_, height_));
}

// An absolute scale wins over the fit and the zoom. Otherwise a zoom of 2 on a fit of 0.022 units
// a pixel gives about 90 pixels a unit; a zoom of zero or less counts as 1.
double HostViewFrame::Scale() const {
  if (pixelsPerUnit_ > 0.0) return pixelsPerUnit_;
  return (zoom_ > 0 ? zoom_ : 1.0) / PerPixelFitted();
}

void HostViewFrame::SetOrientationFrame(const double direction[3], const double up[3]) {
  for (const SViewOrientation& o : kOrientations) {
    bool same = true;
    // Components are compared as stored, without normalizing: (-1, -1, -1) with up (0, 1, 0) is
    // found as "iso", while the same direction at unit length becomes "custom".
    for (int i = 0; i < 3; ++i) same = same && std::fabs(o.direction[i] - direction[i]) < 1e-12 && std::fabs(o.up[i] - up[i]) < 1e-12;
    if (same) {
      orientation_ = o;
      return;
    }
  }
  orientation_ = SViewOrientation{"custom", {direction[0], direction[1], direction[2]}, {up[0], up[1], up[2]}};
}

void HostViewFrame::SetMatrices() {
  const double centre[3] = {(box_[0] + box_[3]) / 2, (box_[1] + box_[4]) / 2, (box_[2] + box_[5]) / 2};
  double d[3] = {orientation_.direction[0], orientation_.direction[1], orientation_.direction[2]};
  Normalize(d);
  double right[3], up[3];
  Cross(d, orientation_.up, right);
  Normalize(right);
  Cross(right, d, up);
  double radius = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const double p[3] = {box_[(corner & 1) ? 3 : 0] - centre[0], box_[(corner & 2) ? 4 : 1] - centre[1],
                         box_[(corner & 4) ? 5 : 2] - centre[2]};
    radius = std::max(radius, std::sqrt(Dot(p, p)));
  }
  if (radius <= 0) radius = 1;
  const double perPixel = 1.0 / Scale();
  // The eye stands two radii from the centre, so the box lies between 1 and 3 radii away, within
  // the near and far planes at 0.5 and 3.5. In an orthographic view the distance does not change
  // the size.
  const double distance = 2 * radius;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-width_ / 2.0 * perPixel, width_ / 2.0 * perPixel, -height_ / 2.0 * perPixel, height_ / 2.0 * perPixel,
          distance - 1.5 * radius, distance + 1.5 * radius);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(centre[0] - d[0] * distance, centre[1] - d[1] * distance, centre[2] - d[2] * distance, centre[0],
            centre[1], centre[2], up[0], up[1], up[2]);
  // Kept for Project, which can then work after End has released the context. The viewport read
  // here is the one Begin has just set.
  glGetDoublev(GL_PROJECTION_MATRIX, projection_);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView_);
  glGetIntegerv(GL_VIEWPORT, viewport_);
}

// The host's light from the viewer stays switched on for the module's lit
// passes, as a modeller's view keeps its lights (with lighting off it
// changes nothing): mostly diffuse, with a little specular, so that a lit
// plot keeps its colours.
void HostViewFrame::SwitchOnViewLight() {
  glMatrixMode(GL_MODELVIEW);
  // OpenGL transforms a light's position by the current modelview matrix, so the identity fixes
  // the light to the viewer. The fourth component 0 makes it a direction, towards +z. SetMatrices
  // loads the camera afterwards.
  glLoadIdentity();
  const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  const GLfloat specular[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glEnable(GL_LIGHT0);
}

// On true the context stays current on this thread until End is called.
bool HostViewFrame::Begin() {
  if (context_ == nullptr || !wglMakeCurrent(dc_, context_)) return false;
  glViewport(0, 0, width_, height_);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  SwitchOnViewLight();
  SetMatrices();
  return true;
}

// Grey, lit by one light from the viewer, or unlit dark grey edges when the
// document switched shading off. The model is the backdrop of the plots:
// the depth buffer is cleared after it, so that plots inside closed bodies
// are seen.
void HostViewFrame::DrawModel(bool shaded) {
  if (!modelShown_) return;
  if (!shaded) {
    // The line mode, the colour and the disabled lighting are restored by glPopAttrib, so they do
    // not leak into the plots drawn next.
    glPushAttrib(GL_POLYGON_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3f(0.3f, 0.3f, 0.3f);
    DrawTriangles();
    glPopAttrib();
    glClear(GL_DEPTH_BUFFER_BIT);
    return;
  }
  glPushAttrib(GL_LIGHTING_BIT | GL_ENABLE_BIT);
  glMatrixMode(GL_MODELVIEW);
  // The camera matrix is set aside while the light is placed in eye space, then restored for the
  // triangles.
  glPushMatrix();
  glLoadIdentity();
  const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glPopMatrix();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // Back faces are lit with the normal reversed, so the inner side of an open body is shaded too.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glColor3f(0.7f, 0.7f, 0.7f);
  DrawTriangles();
  glPopAttrib();
  glClear(GL_DEPTH_BUFFER_BIT);
}

void HostViewFrame::DrawTriangles() const {
  glBegin(GL_TRIANGLES);
  // Triangle t has its normal at 3 t and its corners at 9 t, 9 t + 3 and 9 t + 6: for t = 2, at 6
  // and at 18, 21 and 24. Empty arrays draw nothing.
  for (size_t t = 0; t < normals_.size() / 3; ++t) {
    glNormal3fv(&normals_[3 * t]);
    for (int k = 0; k < 3; ++k) glVertex3fv(&triangles_[9 * t + 3 * k]);
  }
  glEnd();
}

void HostViewFrame::End() {
  // Drawing is completed before the swap, and the context is released after it, since SwapBuffers
  // works on the device context.
  glFinish();
  SwapBuffers(dc_);
  wglMakeCurrent(nullptr, nullptr);
}

std::array<double, 2> HostViewFrame::Project(const double point[3]) const {
  double x = 0, y = 0, z = 0;
  gluProject(point[0], point[1], point[2], modelView_, projection_, viewport_, &x, &y, &z);
  // gluProject counts y from the bottom edge, window pixels from the top: in a frame 100 high, 30
  // becomes 70.
  return {x, static_cast<double>(height_) - y};
}

std::vector<uint8_t> HostViewFrame::FrameRows() const {
  int width = 0, height = 0;
  const BYTE* pixels = GetSurfacePixels(dc_, &width, &height);
  if (pixels == nullptr) return {};
  // Rounds the row length up to a multiple of 4: 5 pixels take 15 bytes, padded to 16, while 4
  // pixels take exactly 12.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  std::vector<uint8_t> rows(row * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const BYTE* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      uint8_t* q = &rows[row * y + 3 * static_cast<size_t>(x)];
      // Bytes 0 and 2 trade places and the fourth is dropped. Rows keep the order they have in the
      // surface, and the padding stays zero.
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  return rows;
}

}  // namespace qv::host

/*
 * Sets up a WGL context on a bitmap and loads the camera a plot is drawn with into OpenGL's matrix
 * stacks. The box stored by SetSource drives that camera: its half extents set the projection, its
 * centre the model view, its diagonal the depth range. The viewport must be set before
 * SetProjection, which reads it back from OpenGL. FitScale measures the matrix SetModelView has
 * loaded and leaves its answer in zoom, so SetProjection and SetModelView have to run again for it
 * to show.
 */
#include "post/render/CPlotPictureRenderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Rotation angles about x, y and z of the standard orientations.
struct SOrientationRow {
  int32_t code;
  int32_t x, y, z;
};
constexpr SOrientationRow kOrientations[] = {
    {1, 0, 0, 0},      {2, 0, 180, 0},    {3, 0, 90, 0},     {4, 0, -90, 0},    {5, 90, 0, 0},
    {6, -90, 0, 0},    {103, -90, 0, 0},  {7, 30, -45, 0},   {101, -90, 0, -90}, {102, -90, 0, 90},
    {104, -90, 0, 180}, {105, 0, 0, -90}, {106, 180, 0, -90}, {107, -60, 0, 225},
};

const SOrientationRow* FindOrientation(int32_t code) {
  for (const SOrientationRow& row : kOrientations)
    if (row.code == code) return &row;
  return nullptr;
}

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// For d = (0, 0, 1) the cross products give r = (1, 0, 0) and v = (0, 1, 0), hence the identity.
// Each row is divided by its own length, so d = (0, 0, 5) gives the same.
void PictureDirectionMatrix(const double d[3], double matrix[16]) {
  static constexpr double kUp[3] = {0.0, 1.0, 0.0};
  double r[3], v[3];
  Cross(kUp, d, r);
  if (std::fabs(r[0]) < DBL_EPSILON && std::fabs(r[1]) < DBL_EPSILON && std::fabs(r[2]) < DBL_EPSILON)
    r[0] = 1.0, r[1] = 0.0, r[2] = 0.0;
  Cross(d, r, v);
  const double* rows[3] = {r, v, d};
  std::fill(matrix, matrix + 16, 0.0);
  for (int row = 0; row < 3; ++row) {
    const double length = Length(rows[row]);
    for (int column = 0; column < 3; ++column)
      matrix[column * 4 + row] = length > 0.0 ? rows[row][column] / length : 0.0;
  }
  matrix[15] = 1.0;
}

void FitAspectViewport(int32_t width, int32_t height, double aspect, int32_t viewport[4]) {
  int32_t w = width, h = height;
  // A picture too wide gives up width, any other gives up height: 800 x 400 at aspect 1 becomes
  // 400 x 400, and 400 x 800 gets h = 400 with y = 400, since OpenGL counts y from the bottom.
  if (static_cast<double>(width) / height > aspect)
    w = static_cast<int32_t>(height * aspect);
  else
    h = static_cast<int32_t>(width / aspect);
  viewport[0] = 0;
  viewport[1] = height - h;
  viewport[2] = w;
  viewport[3] = h;
}

CPlotPictureRenderer::~CPlotPictureRenderer() {
  if (m_context == nullptr) return;
  if (wglGetCurrentContext() == m_context) wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(m_context);
}

bool CPlotPictureRenderer::CreateForBitmap(HDC dc, DWORD flags, bool stencil) {
  m_dc = dc;
  BITMAP bitmap{};
  HGDIOBJ selected = GetCurrentObject(dc, OBJ_BITMAP);
  if (selected == nullptr || GetObjectW(selected, sizeof bitmap, &bitmap) == 0) return false;
  PIXELFORMATDESCRIPTOR descriptor{};
  descriptor.nSize = sizeof descriptor;
  descriptor.nVersion = 1;
  descriptor.dwFlags = flags;
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = static_cast<BYTE>(bitmap.bmBitsPixel);
  descriptor.cDepthBits = 32;
  descriptor.cStencilBits = stencil ? 8 : 0;
  descriptor.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &descriptor);
  if (format == 0 || !SetPixelFormat(dc, format, &descriptor)) return false;
  m_context = wglCreateContext(dc);
  return m_context != nullptr;
}

void CPlotPictureRenderer::MakeCurrent() {
  if (m_context != nullptr && wglGetCurrentContext() != m_context) wglMakeCurrent(m_dc, m_context);
}

int CPlotPictureRenderer::Init() {
  MakeCurrent();
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glPolygonMode(GL_FRONT, GL_FILL);
  glPolygonMode(GL_BACK, GL_FILL);
  glShadeModel(GL_SMOOTH);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  return 1;
}

int CPlotPictureRenderer::SetSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 0;
  MakeCurrent();
  glViewport(0, 0, width, height);
  return 1;
}

void CPlotPictureRenderer::SetSource(const double source[6]) {
  std::copy(source, source + 6, box);
  for (int axis = 0; axis < 3; ++axis) {
    centre[axis] = static_cast<float>((box[2 * axis] + box[2 * axis + 1]) / 2.0);
    half[axis] = static_cast<float>(std::fabs(centre[axis] - box[2 * axis]));
  }
  const double dx = box[1] - box[0], dy = box[3] - box[2], dz = box[5] - box[4];
  diagonal = static_cast<float>(std::sqrt(dx * dx + dz * dz + dy * dy));
}

// glLoadMatrixf reads column by column, so transpose is for a matrix stored row by row. The result
// is used only while explicitView is set, which this method leaves to the caller.
void CPlotPictureRenderer::SetModelViewMatrix(const double matrix[16], bool transpose) {
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      modelView[row * 4 + column] = static_cast<float>(transpose ? matrix[column * 4 + row] : matrix[row * 4 + column]);
}

void CPlotPictureRenderer::SetProjectionMatrix(const double matrix[16]) {
  for (int i = 0; i < 16; ++i) projection[i] = static_cast<float>(matrix[i]);
}

void CPlotPictureRenderer::SetOrientation(int32_t code) { orientation = code; }

void CPlotPictureRenderer::SetProjection() {
  glMatrixMode(GL_PROJECTION);
  if (explicitProjection) {
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    return;
  }
  glLoadIdentity();
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const double w = viewport[2], h = viewport[3];
  double halfW = std::max(half[0], 1e-30f), halfH = std::max(half[1], 1e-30f);
  // The tighter direction sets the scale and the other is widened to the viewport's shape: 800 x
  // 400 pixels with both halves 1 gives 200 pixels per unit and halfW = 2.
  if (w / halfW < h / halfH) {
    pixelsPerUnit = (w / halfW) / 2.0;
    halfH = halfW / (w / h);
  } else {
    pixelsPerUnit = (h / halfH) / 2.0;
    halfW = halfH * (w / h);
  }
  // A corner lies at most diagonal * zoom / 2 from the centre, so this depth holds the centred box
  // at any rotation.
  const double depth = diagonal * zoom * 1.5;
  glOrtho(-halfW, halfW, -halfH, halfH, -depth, depth);
  glMatrixMode(GL_MODELVIEW);
}

void CPlotPictureRenderer::SetModelView() {
  glMatrixMode(GL_MODELVIEW);
  if (explicitView) {
    glLoadMatrixf(modelView);
  } else {
    glLoadIdentity();
    int32_t angleZ = 0;
    // A row overwrites the stored angleX and angleY; without a row those two apply as they are and
    // z is 0.
    if (const SOrientationRow* row = FindOrientation(orientation)) {
      angleX = row->x;
      angleY = row->y;
      angleZ = row->z;
    }
    // OpenGL applies the last rotation to the model first: z, then y, then x.
    if (angleX != 0) glRotated(angleX, 1, 0, 0);
    if (angleY != 0) glRotated(angleY, 0, 1, 0);
    if (angleZ != 0) glRotated(angleZ, 0, 0, 1);
  }
  if (!explicitProjection) {
    // Scaling reaches the vertices before the shift, so the shift is scaled as well: centre 5 at
    // zoom 2 goes to 10, then to 0.
    glTranslatef(-centre[0] * zoom, -centre[1] * zoom, -centre[2] * zoom);
    if (zoom != 1.0f) glScalef(zoom, zoom, zoom);
  }
  // glClear is not limited by the viewport and wipes the whole bitmap, so drawing has to come
  // after this call.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void CPlotPictureRenderer::FitScale(const GLint viewport[4]) {
  // Takes out the zoom SetModelView applied, so that the extents below come from the rotation
  // alone.
  glScalef(1.0f / zoom, 1.0f / zoom, 1.0f / zoom);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  double mx = 0.0, my = 0.0;
  // Every corner of the box about its centre: the rotated box's extent
  // on the screen, whatever the orientation.
  for (int corner = 0; corner < 8; ++corner) {
    const double p[3] = {(corner & 1 ? 1 : -1) * half[0], (corner & 2 ? 1 : -1) * half[1],
                         (corner & 4 ? 1 : -1) * half[2]};
    mx = std::max(mx, std::fabs(m[0] * p[0] + m[4] * p[1] + m[8] * p[2]));
    my = std::max(my, std::fabs(m[1] * p[0] + m[5] * p[1] + m[9] * p[2]));
  }
  const double w = viewport[2], h = viewport[3];
  // c is the pixels per unit that SetProjection finds. With an 800 x 400 viewport, all halves 1
  // and no rotation, c = 200 and the zoom is min(1.75, 0.875) = 0.875, making the box 350 of 400
  // pixels high.
  const double c = std::min(w / std::max<double>(half[0], 1e-30), h / std::max<double>(half[1], 1e-30)) / 2.0;
  if (mx <= 0.0 || my <= 0.0 || c <= 0.0) return;
  zoom = static_cast<float>(std::min(w * 0.875 / mx / 2.0 / c, h * 0.875 / my / 2.0 / c));
}

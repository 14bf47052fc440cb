// The export scene passes: what the host draws in its own views and a plot
// picture drawn off screen must draw itself: the background, the host's
// lights, the model's bodies and the overlay of the domain, the
// transparent bodies and the coordinate-system triads.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "hostapi/IHostApp.h"
#include "platform/gfx/gfx.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModeler.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/geometry/CFaceDisplayRecord.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/CVisualizationObject.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/ModelView.h"

namespace {

// Draws the parts of a scene that the plots themselves do not supply, using fixed-function OpenGL.
// SetupExportLighting sets background, depth and light state; DrawModelBodies then draws the
// opaque bodies and fills a list of transparent ones. DrawExportOverlay takes that same list,
// draws it over the opaque picture and empties it, then puts the triads on top. Both body passes
// go through DrawTessellation, which sorts triangles only when blending makes their order matter.
// The passes share the current OpenGL state, so their order counts.
constexpr LONG kBackgroundPreference = 99;
constexpr int32_t kAmbientLight = 1;
constexpr int32_t kSpotLight = 2;
constexpr int32_t kDirectionalLight = 4;
// OpenGL guarantees at least eight lights, GL_LIGHT0 to GL_LIGHT7.
constexpr int kPositionedLights = 8;
constexpr int32_t kTriadObject = 19;
// Bodies at or above this transparency are left out of the overlay but still removed from the
// list.
constexpr float kHiddenTransparency = 0.99f;

// Multiplies the three colour channels by the factor and leaves alpha alone: a channel of 0.5 with
// factor 0.4 gives 0.2.
void Scaled(const double colour[3], double factor, float alpha, float out[4]) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(colour[i] * factor);
  out[3] = alpha;
}

// One light of the host into OpenGL light `light` (positioned types).
void SetPositionedLight(GLenum light, const SHostLightProperties& p) {
  if (p.type == kSpotLight) {
    // OpenGL takes exponents from 0 to 128, so the host's value is treated as a fraction of that:
    // 0.5 becomes 64.
    glLightf(light, GL_SPOT_EXPONENT, static_cast<float>(128.0 * p.spotExponent));
    const float direction[3] = {static_cast<float>(p.spotDirection[0]), static_cast<float>(p.spotDirection[1]),
                                static_cast<float>(p.spotDirection[2])};
    glLightfv(light, GL_SPOT_DIRECTION, direction);
    glLightf(light, GL_SPOT_CUTOFF, static_cast<float>(p.spotCutoff));
    glLightf(light, GL_CONSTANT_ATTENUATION, static_cast<float>(p.constantAttenuation));
    glLightf(light, GL_LINEAR_ATTENUATION, static_cast<float>(p.linearAttenuation));
    glLightf(light, GL_QUADRATIC_ATTENUATION, static_cast<float>(p.quadraticAttenuation));
  }
  float value[4];
  Scaled(p.colour, p.ambient, 1.0f, value);
  glLightfv(light, GL_AMBIENT, value);
  Scaled(p.colour, p.diffuse, 1.0f, value);
  glLightfv(light, GL_DIFFUSE, value);
  Scaled(p.colour, p.specular, 1.0f, value);
  glLightfv(light, GL_SPECULAR, value);
  // A fourth coordinate of 0 makes OpenGL read the first three as a direction towards a light at
  // infinity; 1 makes them a point. The current modelview matrix transforms the position, so the
  // view's matrix must be loaded before the lights are set.
  const float position[4] = {static_cast<float>(p.position[0]), static_cast<float>(p.position[1]),
                             static_cast<float>(p.position[2]), p.type == kDirectionalLight ? 0.0f : 1.0f};
  glLightfv(light, GL_POSITION, position);
  glEnable(light);
}

void SetHostLights(IHostModelDoc* model) {
  LONG count = 0;
  if (model == nullptr || FAILED(model->GetLightSourceCount(&count))) return;
  // Counts only lights that are on and not ambient, so OpenGL lights are filled without gaps. With
  // an ambient light, a spot that is off and a directional light, the directional one gets
  // GL_LIGHT0.
  int positioned = 0;
  for (LONG i = 0; i < count; ++i) {
    SHostLightProperties light;
    if (FAILED(model->GetLightSourceProperties(i, &light))) continue;
    if (light.off != 0) {
      // OpenGL's global ambient is a dark grey by default, so an ambient light that is off has to
      // be set to black explicitly.
      if (light.type == kAmbientLight) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      }
      continue;
    }
    // The ambient light goes into the global light model and uses up none of the eight lights.
    if (light.type == kAmbientLight) {
      float ambient[4];
      Scaled(light.colour, light.ambient, 1.0f, ambient);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
      continue;
    }
    // Lights past the eighth reuse the eighth.
    SetPositionedLight(GL_LIGHT0 + static_cast<GLenum>(std::min(positioned, kPositionedLights - 1)), light);
    ++positioned;
  }
}

// Layout of the nine values, as used here: 0 to 2 colour, 3 ambient, 4 diffuse and 5 specular
// factor, 6 shininess as a fraction of 128, 7 transparency, 8 emission factor. Alpha is the
// reverse of transparency, so 0.25 gives 0.75. The specular colour is a grey that ignores the
// body's colour.
void Material(const float m[9]) {
  const float alpha = 1.0f - m[7];
  const float ambient[4] = {m[0] * m[3], m[1] * m[3], m[2] * m[3], alpha};
  const float diffuse[4] = {m[0] * m[4], m[1] * m[4], m[2] * m[4], alpha};
  const float specular[4] = {m[5], m[5], m[5], alpha};
  const float emission[4] = {m[0] * m[8], m[1] * m[8], m[2] * m[8], alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m[6] * 128.0f);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
}

const float* VertexAt(const CTessData& b, int32_t v) { return b.X + 3 * v; }
const float* NormalAt(const CTessData& b, int32_t n) { return b.N + 3 * n; }

// Triangle t owns vertices 3t to 3t+2, so t = 2 uses 6, 7 and 8. With perTriangle the normals are
// indexed by triangle, otherwise by vertex. Without normals, the current OpenGL normal stays in
// force.
void Triangle(const CTessData& b, int32_t t, bool perTriangle) {
  if (perTriangle && b.N != nullptr) glNormal3fv(NormalAt(b, t));
  for (int32_t v = 3 * t; v < 3 * t + 3; ++v) {
    if (!perTriangle && b.N != nullptr) glNormal3fv(NormalAt(b, v));
    glVertex3fv(VertexAt(b, v));
  }
}

}  // namespace

bool COpenGL::SetupExportLighting(CModelView* view, int16_t prepare) {
  if (prepare != 0) {
    // White is the background when there is no host application to ask.
    LONG background = RGB(255, 255, 255);
    if (IHostApp* app = theApp.hostApp()) app->GetUserPreferenceIntegerValue(kBackgroundPreference, &background);
    const auto colour = static_cast<COLORREF>(background);
    // Maps 255 to exactly 1.0; 0 becomes 1/256, just above black.
    glClearColor((GetRValue(colour) + 1) / 256.0f, (GetGValue(colour) + 1) / 256.0f,
                 (GetBValue(colour) + 1) / 256.0f, 1.0f);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  const bool lit = view != nullptr && view->Settings().applyLighting != 0;
  // Without prepare, an unlit view leaves the OpenGL state untouched. With prepare, lighting is
  // set up whatever the view's setting.
  if (!lit && prepare == 0) return true;
  glEnable(GL_LIGHTING);
  // Normals are rescaled to unit length after transformation; otherwise a scale in the modelview
  // matrix would change the brightness.
  glEnable(GL_NORMALIZE);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  SetHostLights(m_doc != nullptr ? m_doc->GetModelDoc() : nullptr);
  return true;
}

bool COpenGL::DrawModelBodies(CModelView* view, CFaceDisplayRecordList* transparent) {
  (void)view;
  if (m_doc == nullptr) return true;
  qvpost::CIndexList bodies;
  CFaceDisplayRecordList opaque;
  // Transparent records go to the caller's list and are not drawn here, because they must be
  // blended over the finished opaque bodies.
  m_doc->CollectDisplayBodies(bodies, &opaque, transparent);
  for (int32_t i = 0; i < bodies.GetCount(); ++i) {
    auto* body = bodies.GetPointerAt<IHostModelerBody>(i);
    m_doc->TessellateDisplayBody(body, &opaque, transparent);
  }
  for (int32_t i = 0; i < opaque.GetCount(); ++i) {
    CFaceDisplayRecord* record = opaque.GetAt(i);
    DrawTessellation(record->triangles, record->appearance, nullptr);
    // DrawTessellation reads nPolylines to choose the normal layout, so it may be cleared only
    // after the draw.
    record->triangles.nPolylines = 0;
  }
  opaque.RemoveAll();
  bodies.ReleaseAllInterfaces();
  return true;
}

bool COpenGL::DrawExportOverlay(CModelView* view, CFaceDisplayRecordList* transparent) {
  glEnable(GL_BLEND);
  // Saves the line state, so that smoothing does not carry over to later drawing.
  glPushAttrib(GL_LINE_BIT);
  glEnable(GL_LINE_SMOOTH);
  DrawComputationalDomain();
  glPopAttrib();
  glEnable(GL_LIGHTING);
  if (transparent != nullptr && transparent->GetCount() > 0 && view != nullptr) {
    // The viewport centre is unprojected at depth 0 and depth 1. Near minus far gives a direction
    // pointing towards the viewer, which is what the sort needs to draw the farthest triangles
    // first.
    const int32_t* vp = view->m_viewport.data();
    const GLint viewport[4] = {vp[0], vp[1], vp[2], vp[3]};
    const double cx = vp[0] + vp[2] / 2.0, cy = vp[1] + vp[3] / 2.0;
    double nearPoint[3], farPoint[3];
    gluUnProject(cx, cy, 0.0, view->m_modelView.data(), view->m_projection.data(), viewport, &nearPoint[0],
                 &nearPoint[1], &nearPoint[2]);
    gluUnProject(cx, cy, 1.0, view->m_modelView.data(), view->m_projection.data(), viewport, &farPoint[0],
                 &farPoint[1], &farPoint[2]);
    float direction[3] = {static_cast<float>(nearPoint[0] - farPoint[0]), static_cast<float>(nearPoint[1] - farPoint[1]),
                          static_cast<float>(nearPoint[2] - farPoint[2])};
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (length > 0.0f)
      for (float& c : direction) c /= length;
    // Transparent triangles are still tested against the opaque depth but do not write their own,
    // so they cannot hide one another.
    glDepthMask(GL_FALSE);
    for (int32_t i = 0; i < transparent->GetCount(); ++i) {
      CFaceDisplayRecord* record = transparent->GetAt(i);
      if (record->appearance[7] < kHiddenTransparency) DrawTessellation(record->triangles, record->appearance, direction);
      record->triangles.nPolylines = 0;
    }
    transparent->RemoveAll();
    // Writing has to be back on before later passes, since clearing the depth buffer obeys this
    // mask too.
    glDepthMask(GL_TRUE);
  } else if (transparent != nullptr) {
    transparent->RemoveAll();
  }
  if (view != nullptr && view->Settings().applyLighting != 0) glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  // The triads are drawn over everything else. The test is still off on return;
  // SetupExportLighting with prepare turns it on again.
  glDisable(GL_DEPTH_TEST);
  if (view == nullptr) return true;
  view->m_sceneObjects.ForEach([&](const std::wstring&, CVisualizationObject* const& object) {
    if (object == nullptr || object->GetKind() != kTriadObject || object->Points() == nullptr) return;
    glPushMatrix();
    GLdouble p[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    // Uses the diagonal of the projection matrix to counter zoom. Diagonal values 2, 2 and -1 have
    // length 3 and give s = 1; 4, 4 and -2 give 0.5, so a magnified view gets a smaller triad.
    const double s = 3.0 / std::sqrt(p[0] * p[0] + p[5] * p[5] + p[10] * p[10]);
    const float kept = view->m_glyphScale;
    // The view carries this scale only while the triad and its letters are drawn; the earlier
    // value is put back afterwards.
    view->m_glyphScale = static_cast<float>(s);
    glTranslatef(object->Points()[0], object->Points()[1], object->Points()[2]);
    glScaled(s, s, s);
    DrawTriad(object->Vectors(), object->Scale(), 0);
    DrawTriadLetters(view, object->Vectors(), object->Scale(), 1);
    view->m_glyphScale = kept;
    glPopMatrix();
  });
  return true;
}

// Returns triangle indices ordered by how far each centroid lies along the direction; the buffer
// is not changed. Leftover vertices are ignored, so nX = 7 gives two triangles.
std::vector<int32_t> COpenGL::SortTrianglesAlong(const CTessData& buffer, const float direction[3]) {
  const int32_t triangles = buffer.nX / 3;
  std::vector<int32_t> order(static_cast<size_t>(std::max(triangles, 0)));
  std::iota(order.begin(), order.end(), 0);
  std::vector<float> keys(order.size());
  for (int32_t t = 0; t < triangles; ++t) {
    float key = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
      const float centroid =
          (VertexAt(buffer, 3 * t)[axis] + VertexAt(buffer, 3 * t + 1)[axis] + VertexAt(buffer, 3 * t + 2)[axis]) / 3.0f;
      key += centroid * direction[axis];
    }
    keys[static_cast<size_t>(t)] = key;
  }
  // Smallest key first: with direction (0, 0, 1) and centroids at z = 5 and z = -2, the order is
  // 1, 0. Triangles with equal keys may come in either order.
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
  return order;
}

bool COpenGL::DrawTessellation(const CTessData& buffer, const float material[9], const float* direction) {
  // Set even when there is nothing to draw, so the material stays current for whatever follows.
  Material(material);
  if (buffer.X == nullptr || buffer.nX < 3) return true;
  const bool perTriangle = buffer.nPolylines != 0;
  const int32_t triangles = buffer.nX / 3;
  glBegin(GL_TRIANGLES);
  // Opaque triangles need no order because the depth test settles them. Buffers with one normal
  // per triangle, and calls without a direction, are drawn in stored order as well.
  if (material[7] < DBL_EPSILON || perTriangle || direction == nullptr) {
    for (int32_t t = 0; t < triangles; ++t) Triangle(buffer, t, perTriangle);
  } else {
    for (int32_t t : SortTrianglesAlong(buffer, direction)) Triangle(buffer, t, false);
  }
  glEnd();
  return true;
}

// A document over a scripted faces database for the cut bodies and their
// builders: items with states and region bodies (OpenCASCADE solids made
// by the stand-in host's modeler), a porous medium, the project's region
// flags and problem type, and a plane plot as the cut plot and the 3D
// profile are made (plane plot, then geometry part). The domain is
// x [-1, 1], y [-2, 2], z [-3, 3].
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>

#include "host/cad/host_app.h"
#include "host/cad/host_modeler.h"
#include "platform/com/safearray.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/document/doc_fixture.h"
#include "post/geometry/CutSections.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostPlanePlot.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"
#include "post/render/ModelView.h"
#include "post/tasks/CPostBody.h"
#include "postapi/IQVPostRefPlot.h"

namespace cutfake {

using qv::ComPtr;

inline TopoDS_Shape Box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
}
inline TopoDS_Shape Cylinder(double radius, double z0, double z1) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, z0), gp_Dir(0, 0, 1)), radius, z1 - z0).Shape();
}
inline TopoDS_Shape Cut(const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Cut(a, b).Shape(); }

// The region bodies of the database's items and the porous medium's.
struct SItem {
  int32_t state = 0;
  std::vector<TopoDS_Shape> bodies;  // what a region request gets for the item
  std::vector<TopoDS_Shape> porous;  // what the porous medium gets for the item
};

class CutDB : public qvtest::NullGeometryDB {
 public:
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = static_cast<int32_t>(items.size());
    return S_OK;
  }
  HRESULT GetGeometryStatus(int32_t index, int32_t* status) override {
    if (index < 0 || index >= static_cast<int32_t>(items.size())) return E_INVALIDARG;
    *status = items[static_cast<size_t>(index)].state;
    return S_OK;
  }
  // Volume i is item i: the fluid volumes are the first `volumes` items
  // (every item when negative; the region queries of one item then still
  // take only the item's own bodies).
  HRESULT GetVolumeCount(int32_t kind, int32_t* count) override {
    *count = kind != 0 ? 0 : volumes >= 0 ? volumes : static_cast<int32_t>(items.size());
    return S_OK;
  }
  // The porous medium is the post body named "Porous"; every other post
  // body is a request for the item's region bodies.
  HRESULT GetItemBodies(IUnknown* item, int32_t index, VARIANT* out) override {
    VariantInit(out);
    ComPtr<IPostBody> post;
    if (!item || FAILED(item->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(post.out()))) || !post)
      return E_FAIL;
    if (index < 0 || index >= static_cast<int32_t>(items.size())) return S_OK;
    const bool medium = static_cast<CPostBody*>(post.get())->Name() == L"Porous";
    ++(medium ? porousAsked : regionAsked);
    const SItem& it = items[static_cast<size_t>(index)];
    const std::vector<TopoDS_Shape>& shapes = medium ? it.porous : it.bodies;
    if (shapes.empty()) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(shapes.size()));
    for (LONG i = 0; i < static_cast<LONG>(shapes.size()); ++i) {
      IHostModelerBody* body = qvhost::CreateModelerBody(shapes[static_cast<size_t>(i)], 10.0);
      CPostBody* wrapper = CPostBody::CreateFrom(body, nullptr, L"", true);
      SafeArrayPutElement(array, &i, static_cast<IPostBody*>(wrapper));
      wrapper->Release();
    }
    V_VT(out) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(out) = array;
    return S_OK;
  }
  std::vector<SItem> items;
  int volumes = -1;
  int regionAsked = 0, porousAsked = 0;
};

class CutProject : public qvtest::FakeProject {
 public:
  int16_t fluid = 1, porous = 1, solid = 1;
  CutDB* faces = nullptr;
  HRESULT GetFluidRegionFlag(int16_t* on) override {
    *on = fluid;
    return S_OK;
  }
  HRESULT GetPorousRegionFlag(int16_t* on) override {
    *on = porous;
    return S_OK;
  }
  HRESULT GetSolidRegionFlag(int16_t* on) override {
    *on = solid;
    return S_OK;
  }
  HRESULT GetPorousBodies(VARIANT* bodies) override {
    VariantInit(bodies);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    const LONG first = 0;
    CPostBody* medium = CPostBody::CreateFrom(nullptr, nullptr, L"Porous", false);
    SafeArrayPutElement(array, &first, static_cast<IPostBody*>(medium));
    medium->Release();
    V_VT(bodies) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(bodies) = array;
    return S_OK;
  }
  HRESULT GetGeometryDatabase(IGeometryDB** out, int32_t* ready) override {
    *out = faces;
    *ready = 1;
    if (faces) faces->AddRef();
    return faces ? S_OK : E_FAIL;
  }
};

// The plane plot of the cut plot and the 3D profile.
class CPlanePlot : public CQVPostPlanePlot, public CQVPostColorGeomPlot, public CPostDispatch<IQVPostRefPlot> {
 public:
  using MainInterface = IQVPostRefPlot;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
      {&IID_IQVPostPlanePlot, PostPart::Plane},
  };
  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B
  void Serialize(CArchive& ar) override {
    CQVPostPlanePlot::Serialize(ar);
    CQVPostColorGeomPlot::Serialize(ar);
  }
  CModelView* GetModelView() override { return nullptr; }
  HRESULT SetNeedRebuild(LONG region, VARIANT_BOOL rebuild) override {
    return CQVPostColorGeomPlot::SetNeedRebuild(region, rebuild);
  }
};

// Its box is the domain's until a test sets one.
struct Plot {
  Plot() { SetBox(-1, 1, -2, 2, -3, 3); }
  CPlanePlot* plot = CreatePostFeature<CPlanePlot>();
  ~Plot() { plot->GetMainUnknown()->Release(); }
  CPlanePlot* operator->() const { return plot; }
  // A plane normal to `axis` (0 x, 1 y, 2 z) through `value`.
  void AddPlane(int axis, double value) {
    CRefItemEx* item = CRefItemEx::CreateObject();
    item->refType = 0;
    item->normal[axis] = 1.0;
    item->axis[(axis + 1) % 3] = 1.0;
    item->origin[axis] = value;
    plot->AddReference(item);
  }
  // A display record for each region, marked for rebuilding.
  void AddRegions(std::initializer_list<int32_t> regions) {
    for (int32_t r : regions) plot->SetMedia(r, new CMediaData);
  }
  void SetBox(double x0, double x1, double y0, double y1, double z0, double z1) {
    const double box[6] = {x0, x1, y0, y1, z0, z1};
    for (int i = 0; i < 6; ++i) plot->box[i] = box[i];
  }
};

// The area of a buffer's triangles (float64 positions when it has them).
inline double Area(const CTessData* buffer) {
  if (!buffer) return 0.0;
  double area = 0.0;
  for (int32_t t = 0; t + 2 < buffer->nX; t += 3) {
    double p[3][3];
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 3; ++c) p[v][c] = buffer->Xd ? buffer->Xd[3 * (t + v) + c] : buffer->X[3 * (t + v) + c];
    const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  return area;
}

// The document in the stand-in host (whose modeler makes sheets and runs
// the booleans) over the scripted project.
class CutTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    m_app = qv::host::HostApp::create();
    m_saved = theApp.m_hostApp;
    theApp.m_hostApp = m_app.get();
    doc_ = MakeDoc();
    project_ = new CutProject;
    project_->folder = qv::to_stored_path(folder_);
    faces_ = new CutDB;
    project_->faces = faces_;
    doc_->SetProject(project_);
    doc_->m_modelSize = std::sqrt(56.0);  // the domain's diagonal: the tessellation's scale
  }
  void TearDown() override {
    doc_->m_tess.ReleaseAll();
    DocTest::TearDown();
    faces_->Release();
    theApp.m_hostApp = m_saved;
    m_app->destroy();
  }

  ComPtr<qv::host::HostApp> m_app;
  IHostApp* m_saved = nullptr;
  CutProject* project_ = nullptr;
  CutDB* faces_ = nullptr;
};

}  // namespace cutfake

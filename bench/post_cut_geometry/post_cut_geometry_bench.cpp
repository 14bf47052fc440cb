// The cut tessellation of an outside caller against a plain OpenCASCADE
// loop, one thread, for 20 planes normal to z:
//   - BM_Plain/<case>: per plane a planar face over the domain's extent
//     (BRepBuilderAPI_MakeFace on the plane), BRepAlgoAPI_Common with each
//     region body, each result meshed with BRepMesh_IncrementalMesh at the
//     post path's chord deflection (model size x 0.025 x 0.01, 0.5 rad) and
//     its triangles copied into a flat float64 array;
//   - BM_PlainHostOptions/<case>: the same with the booleans' options of
//     the stand-in host's modeler (one thread, non-destructive, fuzzy
//     value 1e-9 x model size);
//   - BM_Post/<case>: per plane CComponent::GetCutTess (what get_ogl_data
//     runs) on a post document whose faces database answers the same
//     region bodies: the fluid region and one item per solid body.
// Cases: 0 the channel example (the fluid, the walls and the block), 1 a
// box of fluid around 100 solid blocks. Each row reports the triangles of
// the last round (equal to a few per cent: the same sections, meshed by
// the same mesher).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>

#include "host/addin/fluid_region.h"
#include "host/cad/host_app.h"
#include "host/cad/host_model.h"
#include "host/cad/host_modeler.h"
#include "platform/com/safearray.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/document/doc_fixture.h"
#include "post/render/CTessData.h"
#include "post/tasks/CPostBody.h"
#include "postapi/qvpost_exports.h"

namespace {

struct SItem {
  int32_t state = 0;
  std::vector<TopoDS_Shape> bodies;
};

struct SCase {
  std::vector<SItem> items;
  double domain[6] = {};  // x min, x max, ...
  double modelSize = 0.0;
  std::vector<double> planes;  // z of each plane
};

SCase Channel() {
  SCase c;
  std::string error;
  auto model = qvhost::CHostModel::Load(std::string(QV_SOURCE_DIR) + "/examples/channel/channel.step", &error);
  if (!model) return c;
  c.items.push_back({0, qvhost::FindCavities(*model, {0, 1}).solids});
  for (const auto& body : model->Bodies()) c.items.push_back({1, {body.solid}});
  const double box[6] = {0, 0.1, 0, 0.04, 0, 0.04};
  for (int i = 0; i < 6; ++i) c.domain[i] = box[i];
  c.modelSize = model->Diagonal();
  for (int k = 0; k < 20; ++k) c.planes.push_back(0.003 + 0.034 * k / 19.0);
  return c;
}

// A 10 x 10 grid of blocks 0.6 x 0.6 x 0.6 (z 0.2 to 0.8) in a box of
// fluid 10 x 10 x 1.
SCase Blocks() {
  SCase c;
  TopoDS_Shape fluid = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(10, 10, 1)).Shape();
  TopTools_ListOfShape arguments, tools;
  arguments.Append(fluid);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(i + 0.2, j + 0.2, 0.2), gp_Pnt(i + 0.8, j + 0.8, 0.8)).Shape();
      tools.Append(block);
      c.items.push_back({1, {block}});
    }
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(arguments);
  cut.SetTools(tools);
  cut.Build();
  c.items.insert(c.items.begin(), SItem{0, {cut.Shape()}});
  const double box[6] = {0, 10, 0, 10, 0, 1};
  for (int i = 0; i < 6; ++i) c.domain[i] = box[i];
  c.modelSize = std::sqrt(201.0);
  for (int k = 0; k < 20; ++k) c.planes.push_back(0.1 + 0.04 * k);
  return c;
}

const SCase& CaseOf(int index) {
  static const SCase cases[] = {Channel(), Blocks()};
  return cases[index];
}

double Deflection(const SCase& c) { return c.modelSize * 0.025 * 0.01; }

// The common of the sheet and a body: plain, or with the stand-in host's
// options (one thread, non-destructive, fuzzy value 1e-9 x model size).
TopoDS_Shape Common(const TopoDS_Shape& sheet, const TopoDS_Shape& body, bool hostOptions, double modelSize) {
  BRepAlgoAPI_Common common;
  TopTools_ListOfShape arguments, tools;
  arguments.Append(sheet);
  tools.Append(body);
  common.SetArguments(arguments);
  common.SetTools(tools);
  if (hostOptions) {
    common.SetRunParallel(Standard_False);
    common.SetNonDestructive(Standard_True);
    common.SetFuzzyValue(1e-9 * modelSize);
  }
  common.Build();
  return common.IsDone() ? common.Shape() : TopoDS_Shape();
}

void RunPlain(benchmark::State& state, bool hostOptions) {
  const SCase& c = CaseOf(static_cast<int>(state.range(0)));
  int64_t triangles = 0;
  std::vector<double> flat;
  for (auto _ : state) {
    flat.clear();
    for (double z : c.planes) {
      const gp_Pln plane(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1));
      const TopoDS_Shape sheet =
          BRepBuilderAPI_MakeFace(plane, c.domain[0], c.domain[1], c.domain[2], c.domain[3]).Shape();
      for (const SItem& item : c.items)
        for (const TopoDS_Shape& body : item.bodies) {
          const TopoDS_Shape section = Common(sheet, body, hostOptions, c.modelSize);
          if (section.IsNull()) continue;
          BRepMesh_IncrementalMesh mesh(section, Deflection(c), Standard_False, 0.5, Standard_False);
          for (TopExp_Explorer it(section, TopAbs_FACE); it.More(); it.Next()) {
            TopLoc_Location location;
            const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(TopoDS::Face(it.Current()), location);
            if (tri.IsNull()) continue;
            for (int t = 1; t <= tri->NbTriangles(); ++t) {
              int n[3];
              tri->Triangle(t).Get(n[0], n[1], n[2]);
              for (int k : n) {
                const gp_Pnt p = tri->Node(k).Transformed(location.Transformation());
                flat.insert(flat.end(), {p.X(), p.Y(), p.Z()});
              }
            }
          }
        }
    }
    triangles = static_cast<int64_t>(flat.size() / 9);
    benchmark::DoNotOptimize(flat.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_Plain(benchmark::State& state) { RunPlain(state, false); }
void BM_PlainHostOptions(benchmark::State& state) { RunPlain(state, true); }

// The faces database of the case: item states, and the region bodies for
// the domain's request.
class CaseDB : public qvtest::NullGeometryDB {
 public:
  explicit CaseDB(const SCase& c) : m_case(c) {}
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = static_cast<int32_t>(m_case.items.size());
    return S_OK;
  }
  HRESULT GetGeometryStatus(int32_t index, int32_t* status) override {
    *status = m_case.items[static_cast<size_t>(index)].state;
    return S_OK;
  }
  HRESULT GetVolumeCount(int32_t kind, int32_t* count) override {
    *count = kind == 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT GetItemBodies(IUnknown*, int32_t index, VARIANT* out) override {
    VariantInit(out);
    if (index < 0 || index >= static_cast<int32_t>(m_case.items.size())) return S_OK;
    const auto& shapes = m_case.items[static_cast<size_t>(index)].bodies;
    if (shapes.empty()) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(shapes.size()));
    for (LONG i = 0; i < static_cast<LONG>(shapes.size()); ++i) {
      CPostBody* post = CPostBody::CreateFrom(qvhost::CreateModelerBody(shapes[static_cast<size_t>(i)], m_case.modelSize),
                                              nullptr, L"", true);
      SafeArrayPutElement(array, &i, static_cast<IPostBody*>(post));
      post->Release();
    }
    V_VT(out) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(out) = array;
    return S_OK;
  }

 private:
  const SCase& m_case;
};

class CaseProject : public qvtest::FakeProject {
 public:
  explicit CaseProject(const SCase& c) : m_db(new CaseDB(c)) {
    for (int i = 0; i < 6; ++i) box[i] = c.domain[i];
  }
  ~CaseProject() override { m_db->Release(); }
  HRESULT GetFluidRegionFlag(int16_t* on) override { return Flag(on, 1); }
  HRESULT GetPorousRegionFlag(int16_t* on) override { return Flag(on, 0); }
  HRESULT GetSolidRegionFlag(int16_t* on) override { return Flag(on, 1); }
  HRESULT GetGeometryDatabase(IGeometryDB** out, int32_t* ready) override {
    *out = m_db;
    *ready = 1;
    m_db->AddRef();
    return S_OK;
  }

 private:
  static HRESULT Flag(int16_t* on, int16_t value) {
    *on = value;
    return S_OK;
  }
  CaseDB* m_db;
};

int64_t Triangles(const CTessDataArray& array) {
  int64_t n = 0;
  for (intptr_t i = 0; i < array.size; ++i) n += array.data[i]->nX / 3;
  return n;
}

void FreeHolder(CCutTessHolder* holder) {
  for (CTessDataArray* array : {&holder->fluid, &holder->solid, &holder->porous}) {
    for (intptr_t i = 0; i < array->size; ++i) delete array->data[i];
    std::free(array->data);
    *array = CTessDataArray{};
  }
}

void BM_Post(benchmark::State& state) {
  const SCase& c = CaseOf(static_cast<int>(state.range(0)));
  qv::ComPtr<qv::host::HostApp> app = qv::host::HostApp::create();
  theApp.m_hostApp = app.get();
  qvtest::FakeConfiguration configuration;
  CDoc* doc = CDoc::CreateObject();
  doc->Init(nullptr, &configuration);
  doc->SetProject(new CaseProject(c));
  doc->m_modelSize = c.modelSize;
  int64_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (double z : c.planes) {
      CCutTessHolder holder;
      holder.normal[2] = 1.0;
      holder.axis[0] = 1.0;
      holder.point[2] = z;
      for (int i = 0; i < 6; ++i) holder.clipBox[i] = c.domain[i];
      doc->GetCutTess(&holder);
      triangles += Triangles(holder.fluid) + Triangles(holder.solid);
      FreeHolder(&holder);
    }
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  doc->m_tess.ReleaseAll();
  doc->Release();
  theApp.m_hostApp = nullptr;
  app->destroy();
}

// 0 the channel, 1 the 100 blocks
BENCHMARK(BM_Plain)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainHostOptions)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Post)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

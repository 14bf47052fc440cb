// The body-list tessellation against a plain mesh loop, one thread, on the
// channel and pipe examples' bodies and on a grid of 200 cylinders:
//   - BM_Plain/<case>: for every body, BRepMesh_IncrementalMesh with the
//     chord deflection of the post path (angular 0.5 rad, serial), then
//     every face's Poly_Triangulation copied into a flat float array of
//     triangle corners (reversed faces turned), the mesh removed again so
//     that the next round meshes anew;
//   - BM_Post/<case>: CComponent::GetBodyListGeometry2 over the stand-in
//     host's modeler bodies into one CTessData, layout 0, positions only;
//   - BM_PostNormals/<case>: the same with vertex normals (fill request 2).
// Each row reports triangles per second and the triangle count (equal in
// the three rows of a case: the same mesh at the same deflection).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include "host/cad/host_model.h"
#include "host/cad/host_modeler.h"
#include "hostapi/IHostModeler.h"
#include "post/geometry/Component.h"
#include "post/geometry/c_arrays.h"
#include "post/render/CTessData.h"

namespace {

struct SCase {
  std::vector<TopoDS_Shape> bodies;
  double modelSize = 0.0;
};

double Diagonal(const std::vector<TopoDS_Shape>& bodies) {
  Bnd_Box box;
  for (const TopoDS_Shape& b : bodies) BRepBndLib::Add(b, box);
  return std::sqrt(box.SquareExtent());
}

SCase FromExample(const std::string& name) {
  SCase c;
  std::string error;
  auto model = qvhost::CHostModel::Load(std::string(QV_SOURCE_DIR) + "/examples/" + name + "/" + name + ".step", &error);
  if (!model) return c;
  for (const auto& body : model->Bodies()) c.bodies.push_back(body.solid);
  c.modelSize = Diagonal(c.bodies);
  return c;
}

SCase Cylinders() {
  SCase c;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 10; ++j)
      c.bodies.push_back(
          BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(3.0 * i, 3.0 * j, 0), gp_Dir(0, 0, 1)), 1.0, 4.0).Shape());
  c.modelSize = Diagonal(c.bodies);
  return c;
}

const SCase& CaseOf(int index) {
  static const SCase cases[] = {FromExample("channel"), FromExample("pipe"), Cylinders()};
  return cases[index];
}

double Deflection(const SCase& c) { return c.modelSize * 0.025 * 0.01; }

void BM_Plain(benchmark::State& state) {
  const SCase& c = CaseOf(static_cast<int>(state.range(0)));
  int64_t triangles = 0;
  std::vector<float> flat;
  for (auto _ : state) {
    flat.clear();
    for (const TopoDS_Shape& body : c.bodies) {
      BRepMesh_IncrementalMesh mesh(body, Deflection(c), Standard_False, 0.5, Standard_False);
      for (TopExp_Explorer it(body, TopAbs_FACE); it.More(); it.Next()) {
        const TopoDS_Face& face = TopoDS::Face(it.Current());
        TopLoc_Location location;
        const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, location);
        if (tri.IsNull()) continue;
        const gp_Trsf place = location.Transformation();
        const bool reversed = face.Orientation() == TopAbs_REVERSED;
        for (int t = 1; t <= tri->NbTriangles(); ++t) {
          int n[3];
          tri->Triangle(t).Get(n[0], n[1], n[2]);
          if (reversed) std::swap(n[1], n[2]);
          for (int k : n) {
            const gp_Pnt p = tri->Node(k).Transformed(place);
            flat.insert(flat.end(), {float(p.X()), float(p.Y()), float(p.Z())});
          }
        }
      }
      BRepTools::Clean(body);
    }
    triangles = static_cast<int64_t>(flat.size() / 9);
    benchmark::DoNotOptimize(flat.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

void RunPost(benchmark::State& state, bool normals) {
  const SCase& c = CaseOf(static_cast<int>(state.range(0)));
  std::vector<qv::ComPtr<IHostModelerBody>> bodies;
  qvpost::CIndexList list;
  for (const TopoDS_Shape& b : c.bodies) {
    bodies.push_back(qv::ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(b, c.modelSize)));
    list.AddTailPointer(bodies.back().get());
  }
  CComponent component;
  component.m_modelSize = c.modelSize;
  int64_t triangles = 0;
  for (auto _ : state) {
    CTessData tess;
    tess.normalsSwitch = normals ? CTessData::kComputeNormals : 1;
    component.GetBodyListGeometry2(list, &tess, 0);
    triangles = tess.nX / 3;
    benchmark::DoNotOptimize(tess.X);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Post(benchmark::State& state) { RunPost(state, false); }
void BM_PostNormals(benchmark::State& state) { RunPost(state, true); }

// 0 channel, 1 pipe, 2 the 200 cylinders
BENCHMARK(BM_Plain)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Post)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostNormals)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

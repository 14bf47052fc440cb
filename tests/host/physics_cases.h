// Small projects with textbook answers, meshed and solved as the user runs
// them: the model is written as a STEP file beside its project.json, and
// `tevlor run` and `tevlor probe` are the programs of the build.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>

#include "run_program.h"

namespace physicstest {

using Bodies = std::vector<std::pair<std::string, TopoDS_Shape>>;

inline TopoDS_Shape Box(gp_Pnt lo, gp_Pnt hi) { return BRepPrimAPI_MakeBox(lo, hi).Shape(); }

// A closed box: walls `wall` thick around the cavity from `lo` to `hi`.
inline TopoDS_Shape Vessel(gp_Pnt lo, gp_Pnt hi, double wall) {
  const gp_Pnt outer_lo(lo.X() - wall, lo.Y() - wall, lo.Z() - wall);
  const gp_Pnt outer_hi(hi.X() + wall, hi.Y() + wall, hi.Z() + wall);
  return BRepAlgoAPI_Cut(Box(outer_lo, outer_hi), Box(lo, hi)).Shape();
}

inline bool WriteStep(const Bodies& bodies, const std::filesystem::path& path) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  XCAFDoc_DocumentTool::SetLengthUnit(document, 1.0);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  for (const auto& [name, shape] : bodies) {
    TDF_Label label = tool->AddShape(shape, false);
    TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str()));
  }
  // The writer's settings exist only once its controller is set up: a
  // setting given before that is dropped, and the first file of a process
  // would come out in millimetres.
  STEPCAFControl_Controller::Init();
  Interface_Static::SetCVal("write.step.unit", "M");
  STEPCAFControl_Writer writer;
  writer.SetNameMode(true);
  const bool ok =
      writer.Transfer(document, STEPControl_AsIs) && writer.Write(path.string().c_str()) == IFSelect_RetDone;
  XCAFApp_Application::GetApplication()->Close(document);
  return ok;
}

// One project folder in a private temporary folder, removed afterwards
// unless PHYSICS_TEST_KEEP is set.
class Project {
 public:
  Project(const Bodies& bodies, const std::string& json) {
    char pattern[] = "/tmp/physics_test_XXXXXX";
    m_folder = mkdtemp(pattern);
    m_ok = WriteStep(bodies, m_folder / "model.step");
    std::ofstream(m_folder / "project.json") << json;
  }
  ~Project() {
    std::error_code ec;
    if (getenv("PHYSICS_TEST_KEEP") == nullptr) std::filesystem::remove_all(m_folder, ec);
  }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  bool Written() const { return m_ok; }
  const std::filesystem::path& Folder() const { return m_folder; }
  hosttest::SRun Tevlor(const std::string& verb) const {
    return hosttest::run_program({std::string(QV_TEST_BIN_DIR) + "/tevlor", verb, m_folder.string()});
  }
  std::string Log() const { return hosttest::read_all((m_folder / "model.stdout").string()); }
  // The named parameter at each point (NaN where the probe answers none).
  std::vector<double> Probe(const std::vector<std::array<double, 3>>& points, const std::string& param) const {
    std::vector<std::string> args = {std::string(QV_TEST_BIN_DIR) + "/tevlor", "probe",
                                     (m_folder / "model.fld").string(), "--param", param};
    for (const auto& p : points) {
      char at[96];
      std::snprintf(at, sizeof at, "%.9g,%.9g,%.9g", p[0], p[1], p[2]);
      args.push_back("--at");
      args.push_back(at);
    }
    const hosttest::SRun run = hosttest::run_program(args);
    std::vector<double> values;
    size_t start = 0;
    while (start < run.out.size()) {
      const size_t end = run.out.find('\n', start);
      const std::string line = run.out.substr(start, end - start);
      double x, y, z, v;
      if (line.rfind("#", 0) != 0)  // not the header that names the columns
        values.push_back(std::sscanf(line.c_str(), "%lf %lf %lf %lf", &x, &y, &z, &v) == 4 ? v : NAN);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return values;
  }

 private:
  std::filesystem::path m_folder;
  bool m_ok = false;
};

// The last value (fifth column) of a goal's table in a project folder,
// NaN when it has none.
inline double LastGoalValue(const std::filesystem::path& folder, const std::string& goal) {
  std::ifstream table(folder / "Goals.DAT" / (goal + ".txt"));
  double value = NAN;
  for (std::string line; std::getline(table, line);) {
    double c[5];
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4]) == 5) value = c[4];
  }
  return value;
}

inline double LastGoalValue(const Project& project, const std::string& goal) {
  return LastGoalValue(project.Folder(), goal);
}

// Circular Couette flow in a gap from R1 outward: the exact tangential
// velocity A r + B / r, and the tangential velocity read at the ten cell
// centres across the gap (R1 + (i + 0.5) mm, z = 5 mm) along +x and along +y
// (there the y and the -x component); the readings are empty when the
// probe answers fewer points.
struct SGapProfile {
  std::vector<double> radii, exact, along_x, along_y;
};
inline SGapProfile CouetteGapProfile(const Project& project, double R1, double R2, double omega) {
  SGapProfile g;
  const double A = -omega * R1 * R1 / (R2 * R2 - R1 * R1), B = omega * R1 * R1 * R2 * R2 / (R2 * R2 - R1 * R1);
  std::vector<std::array<double, 3>> x, y;
  for (int i = 0; i < 10; ++i) {
    const double r = R1 + (i + 0.5) * 0.001;
    g.radii.push_back(r);
    g.exact.push_back(A * r + B / r);
    x.push_back({r, 0.0, 0.005});
    y.push_back({0.0, r, 0.005});
  }
  g.along_x = project.Probe(x, "Y-velocity");
  g.along_y = project.Probe(y, "X-velocity");
  for (double& v : g.along_y) v = -v;
  if (g.along_x.size() != g.radii.size() || g.along_y.size() != g.radii.size()) g.along_x.clear(), g.along_y.clear();
  return g;
}

}  // namespace physicstest

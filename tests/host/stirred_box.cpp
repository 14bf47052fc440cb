// The stirred box's model and project (see stirred_box.h).
#include "stirred_box.h"

#include <array>
#include <sstream>

#include "physics_cases.h"

namespace stirredbox {

// A tank of 60 x 60 x 40 mm (2 mm walls) with a cylinder of radius 18 mm
// (z 8 to 32 mm) about the z axis, in which a paddle of 24 x 4 x 12 mm lies.
bool WriteModel(const std::filesystem::path& folder) {
  const TopoDS_Shape tank = physicstest::Vessel(gp_Pnt(-0.03, -0.03, 0.0), gp_Pnt(0.03, 0.03, 0.04), 0.002);
  const TopoDS_Shape region =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0.008), gp_Dir(0, 0, 1)), 0.018, 0.024).Shape();
  const TopoDS_Shape paddle = physicstest::Box(gp_Pnt(-0.012, -0.002, 0.014), gp_Pnt(0.012, 0.002, 0.026));
  return physicstest::WriteStep({{"Tank", tank}, {"Region", region}, {"Paddle", paddle}}, folder / "model.step");
}

std::string ProjectText(int iterations) {
  std::ostringstream json;
  json << R"({"version": 1, "model": "model.step", "fluid": "Water", "flow": "laminar",
  "mesh": {"base_cells": [16, 16, 11]},
  "rotating_regions": [{"name": "Stirrer", "body": "Region", "axis_point": [0, 0, 0], "axis": [0, 0, 1],
                        "omega": )"
       << kOmega << R"(}],
  "goals": [
    {"name": "Torque", "type": "surface_torque_z", "values": {"parameter": 23},
     "faces": [{"at": [0.012, 0, 0.02], "body": "Paddle"}, {"at": [-0.012, 0, 0.02], "body": "Paddle"},
               {"at": [0, 0.002, 0.02], "body": "Paddle"}, {"at": [0, -0.002, 0.02], "body": "Paddle"},
               {"at": [0, 0, 0.014], "body": "Paddle"}, {"at": [0, 0, 0.026], "body": "Paddle"}]}
  ],
  "calculation": {"max_iterations": )"
       << iterations << R"(, "max_travels": 1000, "goal_criteria": {"Torque": 1e-12}}})";
  return json.str();
}

}  // namespace stirredbox

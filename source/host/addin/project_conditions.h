// The project's conditions, sources, goals and initial state as the
// solver's run intake reads them: the condition items, surface items,
// body lists and goal items made from "project.json", and the kinds the
// add-in gives the project file's type names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvhost {

struct SProjectFile;
struct SWallMotion;

// The project's initial state ("initial") by parameter id, with the
// defaults of a new project for what it does not give: atmospheric
// pressure, room temperature for the fluid and the solids, fluid at rest,
// turbulence by 2 % intensity and 1 mm length. A volume initial condition
// takes these for the values it does not give itself.
std::map<int32_t, double> InitialStateValues(const SProjectFile& file);

// The boundary-condition kind of a condition type (0-3 inlets by mass
// flow, volume flow, velocity, Mach number; 100-103 the same outlets;
// 200-202 total, environment and static pressure; 301 real wall, 303
// ideal wall); -1 when the type is no boundary condition.
int32_t BoundaryKindOfType(const std::string& type);
// The numbers of the boundary conditions of `kinds` (their kinds in list
// order): ideal walls below real walls below openings, each group in list
// order, numbered from 0. Where a wall face of the mesh lies on the faces of
// several conditions, the highest number takes it.
std::vector<int32_t> ConditionNumbers(const std::vector<int32_t>& kinds);
// Goal kinds: 0 without geometry ("global_..."), 1 surface ("surface_..."),
// 2 volume ("volume_..."), 3 equation ("equation"); -1 for other types.
int32_t GoalKindOfType(const std::string& type);
// Source kinds by type: "temperature" 0, "heat_density" 2, "heat_rate"
// and "volume_heat_generation_rate" 4, "heat_flux" 5; -1 for other types.
int32_t SourceKindOfType(const std::string& type);
// The coordinate system of a moving wall's axes, by the wall's name, and
// its 16-value block: axis 0 along the wall's velocity or rotation axis,
// the origin on the rotation axis.
std::wstring WallMotionSystemName(const std::string& wall);
std::vector<double> WallMotionAxes(const SWallMotion& motion);
// The condition type of a volume initial condition.
inline constexpr const char* kInitialConditionType = "initial_condition";
// The condition type of a porous medium on its bodies.
inline constexpr const char* kPorousMediumType = "porous_medium";

}  // namespace qvhost

#include "viewer/paths/w_flowpath_proc.h"

#include <utility>

#include "common/flowpar/s_commonstruct.h"
#include "viewer/load/w_main.h"

PS_WALL_TABLE g_wall_conditions;

namespace {

void ReleaseDependency(CDependency*& dependency) {
  delete dependency;
  dependency = nullptr;
}

}  // namespace

PS_WALL_CONDITION::PS_WALL_CONDITION(PS_WALL_CONDITION&& other) noexcept { *this = std::move(other); }

PS_WALL_CONDITION& PS_WALL_CONDITION::operator=(PS_WALL_CONDITION&& other) noexcept {
  if (this == &other) return *this;
  ReleaseDependency(normal_restitution);
  ReleaseDependency(tangential_restitution);
  ReleaseDependency(wall_density);
  name = std::move(other.name);
  kind = other.kind;
  face_count = other.face_count;
  normal_restitution = std::exchange(other.normal_restitution, nullptr);
  tangential_restitution = std::exchange(other.tangential_restitution, nullptr);
  wall_density = std::exchange(other.wall_density, nullptr);
  return *this;
}

PS_WALL_CONDITION::~PS_WALL_CONDITION() {
  ReleaseDependency(normal_restitution);
  ReleaseDependency(tangential_restitution);
  ReleaseDependency(wall_density);
}

const PS_WALL_CONDITION* WallConditionOfFace(int32_t face) {
  const PS_WALL_TABLE& table = g_wall_conditions;
  if (table.conditions.empty()) return nullptr;
  if (face < 0 || static_cast<size_t>(face) >= table.face_index.size()) return &table.conditions.front();
  const uint16_t index = table.face_index[static_cast<size_t>(face)];
  return index < table.conditions.size() ? &table.conditions[index] : &table.conditions.front();
}

void ResetWallConditions() { g_wall_conditions = PS_WALL_TABLE(); }

void FreeWallConditions() { g_wall_conditions = PS_WALL_TABLE(); }

int32_t RunParticleStudy(CParticleStudySolver*) {
  report_not_built("RunParticleStudy");
  return 0;
}

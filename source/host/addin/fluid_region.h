// The fluid region of an internal problem: the space that the model's bodies
// close in, as opposed to the space around them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/cad/host_model.h"

namespace qvhost {

// The spaces that a set of bodies closes in (its cavities): the pieces of a
// box around the model, less the bodies, that keep clear of the box. Found
// by one boolean cut, which the questions below about the same bodies can
// share. `failed` when the kernel failed on the cut. The voids of a single
// solid body are its inner shells, taken without the cut.
// `answers` keeps the classifications of points against solids that those
// questions make, for the later questions that ask them again (null: each
// question classifies for itself).
class CSolidAnswers;
struct SCavities {
  std::vector<TopoDS_Shape> solids;
  bool failed = false;
  std::shared_ptr<CSolidAnswers> answers;
};
SCavities FindCavities(const CHostModel& model, const std::vector<int32_t>& bodies);
// The cavities by the cut, whatever the bodies.
SCavities CutCavities(const CHostModel& model, const std::vector<int32_t>& bodies);

// The space of `box` (xmin, xmax, ymin, ymax, zmin, zmax) around `bodies`:
// the box less the bodies, as its solid pieces; empty when the kernel fails.
std::vector<TopoDS_Shape> SpaceAroundBodies(const CHostModel& model, const std::vector<int32_t>& bodies,
                                            const std::array<double, 6>& box);

// The faces of `bodies` that bound a space closed in by the bodies (a
// cavity), in model face order; empty when the bodies close in nothing.
// Each face is judged by the point just off its largest triangle on the
// side away from its body. The model must be meshed. Throws nothing: a
// kernel failure gives an empty list.
std::vector<int32_t> EnclosingFaces(const CHostModel& model, const std::vector<int32_t>& bodies);
// The same with the cavities of `bodies` found before.
std::vector<int32_t> EnclosingFaces(const CHostModel& model, const std::vector<int32_t>& bodies,
                                    const SCavities& cavities);

// The space that a run of geometries has claimed: the insides of `bodies`,
// and the cavities that the model's bodies close in (the fluid of an
// internal problem) or the space around them (that of an external one).
// With `beyondBox` set, the space outside `box` (xmin, xmax, ymin, ymax,
// zmin, zmax) is claimed as well: a face lying on that box with claimed
// space inside then bounds nothing.
struct SClaimedSpace {
  std::vector<int32_t> bodies;
  bool cavities = false;
  bool around = false;
  bool beyondBox = false;
  std::array<double, 6> box{};
};

// The faces of `bodies` with the claimed space on exactly one side, in model
// face order; judged like EnclosingFaces, `bodies` closing in the cavities.
std::vector<int32_t> ClaimedSpaceFaces(const CHostModel& model, const std::vector<int32_t>& bodies,
                                       const SClaimedSpace& space);
// The same with the cavities of `bodies` found before.
std::vector<int32_t> ClaimedSpaceFaces(const CHostModel& model, const std::vector<int32_t>& bodies,
                                       const SClaimedSpace& space, const SCavities& cavities);

// Whether `bodies` fill `box` (xmin, xmax, ymin, ymax, zmin, zmax) out to
// its sides: the model's box lies within it, and the space around the
// bodies (outside every body and every cavity they close in) is next to
// none of their faces inside it. A kernel failure answers false.
bool BodiesFillBox(const CHostModel& model, const std::vector<int32_t>& bodies, const std::array<double, 6>& box);
// The same with the cavities of `bodies` found before.
bool BodiesFillBox(const CHostModel& model, const std::vector<int32_t>& bodies, const std::array<double, 6>& box,
                   const SCavities& cavities);

}  // namespace qvhost

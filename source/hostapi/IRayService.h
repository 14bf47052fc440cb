// The host's ray-intersection service (project slot 111): where a straight
// line crosses the boundaries of bodies. S_OK on success.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

// {A5EE8295-5933-48EB-828A-7587BF4D9567}
inline constexpr IID IID_IRayService = {0xA5EE8295, 0x5933, 0x48EB,
                                        {0x87, 0x58, 0x75, 0x87, 0xBF, 0x4D, 0x95, 0x67}};

// Type flags of a hit (value 8 of its record).
inline constexpr int32_t QV_RAY_HIT = 0x01;    // the record is a crossing
inline constexpr int32_t QV_RAY_ENTRY = 0x10;  // the line enters the body there
inline constexpr int32_t QV_RAY_EXIT = 0x20;   // the line leaves the body there

// One hit, nine doubles in the host's record: the point (3), the outward
// unit normal of the body there (3), the line parameter t (the point is
// origin + t * direction), the index of the body in the list given, the
// type flags (QV_RAY_*).
inline constexpr int QV_RAY_HIT_DOUBLES = 9;

struct IRayService : IUnknown {
  // Casts the line through `origin` along `direction` against `bodies`
  // (each an IHostBody given as IUnknown). `options` 1 asks for the whole
  // line (both directions), `hitKinds` 4 for entry and exit flags; `tolerance`
  // merges crossings closer than it along the line; `angularTolerance`
  // drops tangent touches. `hits` receives 9 doubles per hit, sorted by t;
  // `count` the number of hits. The callers do not fix this method's slot.
  virtual HRESULT IntersectLine(const std::vector<IUnknown*>& bodies, int32_t bodyCount,
                                const double origin[3], const double direction[3], int32_t options,
                                int32_t hitKinds, double tolerance, double angularTolerance,
                                int32_t* count, std::vector<double>* hits) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IRayService> = IID_IRayService;

// The geometry service (tessellation, face point sets) and the ray service of
// the stand-in host, over a model that is already meshed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_model.h"
#include "hostapi/IGeometryService.h"
#include "hostapi/IRayService.h"

namespace qvhost {

IGeometryService* CreateGeometryService(const std::shared_ptr<CHostModel>& model);
IRayService* CreateRayService(const std::shared_ptr<CHostModel>& model);

// One crossing of a line with a body boundary.
struct SRayCrossing {
  double point[3];
  double normal[3];  // outward normal of the body
  double t;          // origin + t * direction
  int32_t body;      // index in the model
  int32_t face;      // index in the model
  bool entry;        // the line enters the body here
};

// Crossings of the line through `origin` along `direction` (need not be
// unit) with the boundaries of the given bodies, sorted by t. Tangent
// touches are dropped; coincident crossings of one body (an edge shared by
// two faces) are merged. `wholeLine` false keeps t >= 0 only. Returns false
// when the kernel fails.
bool IntersectLine(const CHostModel& model, const std::vector<int32_t>& bodies, const double origin[3],
                   const double direction[3], bool wholeLine, double tolerance, double angularTolerance,
                   std::vector<SRayCrossing>* crossings);

// The host's "open with the shell" service: nothing is started; the
// terminal gets "open PATH" and the prompts record it.
void HostOpenDocument(const std::wstring& path);

}  // namespace qvhost

// What the cut-body queries and the plot-geometry builders share: the
// region numbers, the plane of a reference, the parts of a plot they read
// and the faces database's item states.
#pragma once

#include <cstdint>

#include "platform/com/unknwn.h"
#include "post/geometry/c_arrays.h"
#include "post/render/CTess.h"

class CDoc;
class CQVPostPlot;
class CRefItemEx;
struct IGeometryDB;
struct IQVProject;
struct TCutPlaneData;

namespace postcut {

// The plot regions (the keys of a plot's display map).
inline constexpr int32_t kRegionFluid = 0;
inline constexpr int32_t kRegionSolid = 1;
inline constexpr int32_t kRegionPorous = 2;

// The plane of a plane reference, as the workshop takes it.
TCutPlaneData PlaneOf(const CRefItemEx& reference);
// The plot's reference count, and its first reference as a plane (null
// when it has none or the first is no plane reference).
int32_t ReferenceCount(CQVPostPlot* plot);
CRefItemEx* FirstPlane(CQVPostPlot* plot);
// The plot's clip box, or the domain box for a plot without one.
void ClipBoxOf(CQVPostPlot* plot, const double domain[6], double box[6]);
// The bodies as the body-list tessellation takes them (no references).
qvpost::CIndexList IndexListOf(const CHostBodyList& bodies);
// Whether an item of faces-database state `state` belongs to `region`:
// 0 to the fluid and porous regions, 1 and 3 to the solid region.
bool InRegion(int32_t state, int32_t region);
// The item's state (-1 when it cannot be had) and the item count.
int32_t ItemState(IGeometryDB* database, int32_t item);
int32_t ItemCount(IGeometryDB* database);
// A flag of the document's project; false without a project.
bool ProjectFlag(CDoc* doc, HRESULT (IQVProject::*query)(int16_t*));

}  // namespace postcut

// Surface and volume parameters: the catalogue of the parameters offered
// over model faces and bodies, the items of a request, their per-element
// accumulation and finishing, and the walk that drives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/surfpar_records.h"

struct SFpInfo;
struct SFparSlot;
class CVolumeIdMap;
class CFparQueryList;

// One catalogue entry; a null pair means no item on that side.
struct FPAR_DESC {
  int32_t id;
  std::wstring name;
  int32_t option;
  uint8_t is_local;
  int32_t quantity;
  int32_t string_id;  // -1 none
  int32_t flags;
  fpar_item_accumulate_fn surface_accumulate;
  fpar_item_finish_fn surface_finish;
  fpar_item_accumulate_fn volume_accumulate;
  fpar_item_finish_fn volume_finish;
};

// The element being accumulated: the walk's place and what this module
// sets for it.
struct SSurfparElement {
  SFpInfo* p = nullptr;
  double weight = 0.0;  // face: covered fraction; cell: volume inside the bodies
  // Face: the share of the flow through an opening face that the selection
  // takes (the whole flow when the face lies on it at all, as the solver's
  // goals count it); 0 for other faces.
  double flowWeight = 0.0;
  // Face: the share of the weight whose mesh area is the selection's
  // Surface Area (the faces the model gives no triangles for; the others
  // count their own area). 0 for other elements.
  double areaWeight = 0.0;
  // Face: the factor from the selection's share of the face's area to its
  // own part of it (above 1 on a face cut across an edge); 1 elsewhere.
  double tilt = 1.0;
  // Face: the selection's share of the heat through the face (the share of
  // its model faces that pass heat); negative for `weight`.
  double heatWeight = -1.0;
  double vec[3] = {0.0, 0.0, 0.0};
  // The element's centre about the request's origin in the request's
  // frame, made by the first torque item that takes the element.
  bool armMade = false;
  double arm[3] = {0.0, 0.0, 0.0};
};

// Rebuilds the catalogue (called by InitParamsList).
void InitSurfParamList();
const std::vector<FPAR_DESC>& SurfParamCatalogue();
// Sides bit 1 surface, bit 2 volume. 1 when the item exists or was made,
// 0 when the catalogue has no entry with this id and option.
int32_t AddFparItem(FPAR_RESULTS* results, int32_t id, int32_t sides, int32_t option);
int32_t AddFparVectorItem(FPAR_RESULTS* results, int32_t id, int32_t sides, int32_t option);
// Appends a copy of an item (the name copied); false when memory runs out.
bool fpar_results_append(FPAR_RESULTS* results, const FPAR_ITEM& item);
// Destroys the items and empties the list (the list object stays).
void fpar_results_clear(FPAR_RESULTS* results);

// The selected-body set of the running request (tests fill it directly).
CVolumeIdMap& SurfparBodySet();
// The element callback of the walk (side 0 or 1).
int32_t AccumulateElement(SFpInfo* p, int32_t side, void* user);
// The triangle path: each group's triangles cut by the mesh cells, the
// pieces summed per cell (area vector and area-weighted centre), and each
// cell's sum handed to the surface items as one element, from the solid
// cell for groups of kind 1 (only with solid temperatures), else from the
// fluid cell (not in a solids-only field). 1, or 0 when the per-cell
// scratch cannot be allocated.
int32_t AccumulateTriangleGroups(int32_t count, const int32_t* kinds, const float* const* triangles,
                                 const int32_t* sizes);
// 1 when the whole field rotates, 2 when some region does, else 0.
int32_t HasRotatingFrame();
int32_t HasTurbulence();

// Builds the selected-body set from host body objects; 0 on failure. The
// default asks the bound project's geometry; tests replace it.
using surfpar_body_set_fn = int32_t (*)(IUnknown* const* bodies, int32_t count, CVolumeIdMap* set);
extern surfpar_body_set_fn SurfparBuildBodySet;

// The request that the accumulation steps read (origin, axes, symmetry);
// set for the walk of a request and cleared after it.
void surfpar_set_request(FPAR_LIST* list);
// The flow parameters evaluated at the current element.
CFparQueryList& SurfparQueryList();
// The symmetry completion of a finished list: areas and integrals times
// the symmetry factor, except torques, which hold their mirror images.
void surfpar_complete_symmetry(FPAR_LIST* list);
// The support report's file name (without ".txt") for a request's name:
// the name narrowed to bytes, with every character that a file name cannot
// hold or that leads out of the folder ("/", "\\", control characters, ...)
// replaced by "_", and "_" before a name that is empty, "." or "..".
std::string surfpar_report_file_name(const wchar_t* name);

// The point evaluator of the results library: every value that the library
// reports at a point comes from one cell's neighbourhood. The evaluator
// places 27 support points (tops) in the cell: the centre, the six side
// centres, the twelve edge midpoints and the eight corners. A top's value is
// the weighted mean over the control volumes of the cells around it (up to
// eight cells, one per octant); a value at a point is the trilinear blend of
// the eight tops around it.
//
// The evaluator lives on the caller's stack and is used by one thread at a
// time; it reads the loaded mesh without locks. Tops are computed lazily and
// stay valid for further points in the same cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

struct BRICK;
struct CV;
struct FACE_W;
struct SFparDesc;

// Values per point at most.
inline constexpr int kPointValues = 25;
// Neighbour cells one neighbourhood holds at most.
inline constexpr int kNeighbourCells = 80;
// Tops: centre, sides 0..5, edges 0..11, corners 0..7.
inline constexpr int kTopCount = 27;
inline constexpr int kTopSide0 = 1, kTopEdge0 = 7, kTopCorner0 = 19;

// Evaluation modes that this build serves: 0 the flow variables of fluid
// cvs, 1 a parameter's stored values over the field, 2 a parameter
// evaluated at each cv or wall face, 3 fluid fraction and porosity, 4 a
// parameter from the boundary states of the wall faces, 5 and 6 the wall
// and thermal boundary-layer records of the fluid cvs; 7 a few scalar
// parameters of mode 2 at once (see parameters_form_set); 8 the flow
// values of mode 0 under kOptionFlowParticle and a set of mode 7 from one
// neighbourhood and one set of tops (see EvaluateWithSet).
enum : int32_t {
  EVAL_FLOW = 0, EVAL_PARAM_VALUES = 1, EVAL_PARAM = 2, EVAL_FRACTIONS = 3, EVAL_FACES = 4,
  EVAL_WALL_LAYER = 5, EVAL_THERMAL_LAYER = 6, EVAL_PARAM_SET = 7, EVAL_FLOW_SET = 8
};
// Option of mode 0: the first kFlowCoreValues flow values only (pressure,
// the three mass fluxes, density), each bit for bit as the target of all
// values gives it (an entry takes part where it would there), except value
// 0 of an energy-mode field, which both options interpolate as stored.
inline constexpr int32_t kOptionFlowCore = 8;
inline constexpr int32_t kFlowCoreValues = 5;
// Option of mode 0: of the flow values, only the first kFlowCoreValues and
// the target cv's region's temperature, viscosity, specific heat and
// Prandtl number slots are interpolated, each bit for bit as the target of
// all values gives it; the others are given as 0. ValueCount stays that of
// all values, so the values keep their slots. kOptionFlowCore wins where
// both are asked.
inline constexpr int32_t kOptionFlowParticle = 16;
// Parameters one mode-7 target holds at most.
inline constexpr int kParameterSetSize = 4;
// Region flags.
enum : int32_t { REGION_FLUID = 1, REGION_SOLID = 2, REGION_POROUS = 4 };
// Target kinds.
enum : int32_t { TARGET_CELL = 0, TARGET_CV = 1, TARGET_FACE = 2 };

class CVisualizationParameter;
struct SFpInfo;

// A parameter as the evaluator reads it: a member of the library's
// parameter set, or (where the library works without the set: the solid
// cache's build, tests) a bare catalogue row; where its values live (1
// fluid cvs, 2 solid cvs, 3 cells) and whether it is a vector.
struct SPointParameter {
  CVisualizationParameter* object = nullptr;
  const SFparDesc* row = nullptr;
  int32_t location = 1;
  uint8_t vector = 0;
};

// The vorticity of the query's fluid cv from the least-squares fit of its
// neighbourhood: fills the query's vector and value; its length, or 0.
double field_vorticity(SFpInfo* query);
// The evaluator this library gives a catalogue row: the row's own, or the
// library's where it evaluates the row itself (Vorticity, the coordinate
// rows in the user's coordinate system, the heat-transfer rows).
double (*library_row_evaluator(const SFparDesc& row))(SFpInfo*);

// The top at box corner c (x + 2y + 4z) of octant o's box.
int octant_support_top(int octant, int corner);

// Where a catalogue row's values live: 0 Temperature (cells of both media),
// 1 fluid cvs, 2 solid cvs, 3 cells, 4 wall faces, 5 wall faces seen from
// the fluid, 6 radiating wall faces.
int32_t catalogue_location_kind(uint32_t flags, int32_t id);
// The catalogue parameter with this id, scalars first; false when none.
bool find_catalogue_parameter(int32_t id, SPointParameter* out);
// The member of the library's parameter set with this id (field scalars
// first, or vectors first); false when there is none or no set.
bool find_set_parameter(int32_t id, bool vectorsFirst, SPointParameter* out);
// The parameter's value at a place (a cv, a cell for kind 3 and 0, a wall
// face for kinds 4 and 5): `extra` (may be null) replaces the cv's own
// values. A vector parameter gives its three components in `out`, a scalar
// one value. False when the place does not serve the parameter or the
// evaluation gives nothing.
bool evaluate_parameter(const SPointParameter& param, BRICK* cell, CV* cv, const double point[3],
                        const double* extra, double* out, FACE_W* face = nullptr);
// The stored value(s) of a set member at a cv (mode 1): its fluid or solid
// array, or its three component arrays; false without them.
bool parameter_array_values(const CVisualizationParameter& p, const CV* cv, double* out);
// The same at a wall face, from the member's per-face arrays.
bool parameter_face_values(const CVisualizationParameter& p, const FACE_W* face, double* out);
// True when the loaded field carries the boundary states of its wall
// faces, which mode 4 reads.
bool field_has_face_data();
// The region flags, value count and target kind of a mode; 0 when the mode
// cannot be served.
int get_interp_flags(int32_t mode, int32_t* regions, int32_t* count, int32_t* target, const SPointParameter* param);
// True when the parameters can share one mode-7 target: 1 to
// kParameterSetSize scalars, none a coordinate, each with a value at every
// cv (a catalogue row with an evaluator), all of one region and target
// kind, a cv target. Their values from that target are then those their
// own mode-2 targets give, bit for bit: the same neighbourhood, weights and
// sums, value by value.
bool parameters_form_set(const SPointParameter* params, int32_t count);
// f * (1/p - 1) + 1 with f the cv's fluid fraction and p its porosity; 1
// for a cv without index or without porosity.
double get_cv_porosity_factor(const CV* cv);
// The fluid volume share of a cv: 0 without index, 1 for a whole cell.
double get_cv_fluid_fraction(const CV* cv);
// Flow values a fluid cv of the loaded field carries.
int32_t field_value_count(const CV* cv);
// Mode 0 of a field of an energy-mode run interpolates the pressure in
// place of the energy density (value 0), as the gas-mixture equation of
// state of the cv's region gives it, and turns the result back. True when
// the field is one of such a run and the first `count` values of the
// region's vector hold what the equation of state reads besides values 0
// and 4: the stored adiabatic index in the real-air mode, else the run's
// species.
bool flow_energy_as_pressure(const CV* cv, int32_t count);
// Value 0 of a state of the cv's region as pressure (from the energy
// density), and back (from the pressure).
double state_pressure(const CV* cv, const double* values);
double state_energy(const CV* cv, const double* values);

// The name a CParamSetStore gives a parameter set, asked for once when an
// evaluator is given the store: the lookup at every entry compares it
// instead of the set's members.
struct SParamSetKey {
  uint32_t epoch = 0;  // the store's state the key was given in
  int32_t index = -1;  // -1: the store keeps no values of the set
};

// Keeps a mode-7 target's member values at its entries beyond one
// neighbourhood: an evaluator meets each cv in the neighbourhoods of all the
// cells around it, and the members' values there stay as they are while the
// field is loaded. Supplied by the evaluator's owner; used by one thread.
class CParamSetStore {
 public:
  virtual ~CParamSetStore() = default;
  // The key of a set of `count` members; index -1 where the store cannot
  // keep it. A key stays good until the store is reset; after that it
  // finds and keeps nothing.
  virtual SParamSetKey KeyOf(const SPointParameter* set, int32_t count) = 0;
  // The values kept for the key's set at the cv and place: true with
  // `found` (whether the members gave their values there) and one value a
  // member.
  virtual bool Find(SParamSetKey key, const CV* cv, const double at[3], bool* found, double* values) = 0;
  virtual void Keep(SParamSetKey key, const CV* cv, const double at[3], bool found, const double* values) = 0;
};

class CPointEvaluator {
 public:
  CPointEvaluator();

  // A fresh evaluator: no target, no mode, no neighbourhood; called before
  // the first SetTarget of an evaluator that is kept between requests.
  void Init();
  // Frees the neighbourhood storage and forgets the target. Harmless twice;
  // Init makes the evaluator usable again.
  void Release();

  // Points the evaluator at a cell, cv or face. `number` is the starting
  // region flags in modes 0 and 3; `param` is used in mode 2; in mode 7
  // `param` holds `number` parameters that form a set (options 0); in mode
  // 8 too, with options kOptionFlowParticle, where the set's regions are
  // the fluid's and the flow values number kFlowCoreValues at least (the
  // evaluator then serves mode 0 with the set beside it). 1, or 0 with the
  // evaluator broken.
  int SetTarget(BRICK* cell, CV* cv, FACE_W* face, int32_t mode, const SPointParameter* param, int32_t number,
                int32_t options);
  // Builds the neighbourhood of the current cell; 0 without a cell.
  int Prepare(bool forceFlood);
  // Takes the neighbourhood that `other` prepared for the same control
  // volume with the same region flags in place of a Prepare of its own:
  // the same cell lists, entries and tops, without values (this
  // evaluator's mode fills them). False, with nothing taken, when this
  // evaluator is not waiting for its preparation or `other` does not fit
  // (not prepared, another target, cv or region flags).
  bool AdoptNeighbourhood(const CPointEvaluator& other);
  // After SetTarget: the neighbourhood that Prepare(false) builds takes
  // every cv of each of its cells (a fluid cv marked for simple
  // interpolation), so a top's entries are those of the cells around it
  // whichever target lists them.
  bool TakesWholeCells() const;
  // Set to a target and its neighbourhood built.
  bool Prepared() const { return !m_broken && !m_needsPrepare; }
  // Values at the point; `wrap` brings the point into the domain on
  // periodic axes and locates its cell first. 1 with ValueCount() values,
  // 0 with zeros.
  int Evaluate(const double point[3], double* out, bool wrap);
  // A mode-8 target: the flow values into `flow`, as Evaluate without wrap
  // gives them (1 or 0 as it does), and the set's values into `set`.
  // *setState is 1 where the set's values are those its own mode-7 target
  // gives at the point, 0 where that target would fail here, and -1 where
  // this target cannot tell (the set's entries and the flow's took part
  // differently: a neighbour's flow values failed); `set` is then unset.
  int EvaluateWithSet(const double point[3], double* flow, double* set, int32_t* setState);
  // The vorticity of the current cell from a least-squares fit of the
  // sample velocities; 1 with the vector, 0 with `out` untouched.
  int Vorticity(double out[3]);
  // The first value of every present top into 8 corner, 12 edge and 6 side
  // slots (absent tops leave theirs).
  int TopValues(double corners[8], double edges[12], double sides[6]);

  // Where the set target's entry values are kept and looked up first
  // (null: none), given after SetTarget: Init and SetTarget forget it,
  // since the key it gives names the set held now.
  void SetParamSetStore(CParamSetStore* store);

  int32_t ValueCount() const { return m_valueCount; }
  bool Broken() const { return m_broken; }
  bool Octants() const { return m_octants; }
  CV* Cv() const { return m_cv; }
  FACE_W* Face() const { return m_face; }
  BRICK* Cell() const { return m_cell; }
  // Each cell that contributes, and how many entries its list holds.
  int32_t ListCount() const { return m_listCount; }
  const BRICK* ListCell(int32_t i) const { return m_lists[size_t(i)].cell; }
  int32_t ListEntries(int32_t i) const { return static_cast<int32_t>(m_lists[size_t(i)].entries.size()); }
  // A top's status after preparation: -1 unknown, 0 derived, 1 direct.
  int32_t TopStatus(int top) const { return m_tops[top].status; }
  // Makes the top current; false when it is absent. Under
  // kOptionFlowParticle a top holds the interpolated slots only, in order.
  bool TopValue(int top, const double** values);
  // Whether TopValue would find the top present, without summing its
  // values: for a corner the weights of its entries decide it (the other
  // tops are made current as TopValue makes them).
  bool TopPresent(int top);
  // The items with their weights over the top's eight octant lists (an
  // item counted once per octant it fills), after its values were taken:
  // cv indices, or face numbers for a face target.
  void TopEntries(int top, std::vector<std::pair<int32_t, double>>* out);

 private:
  struct SCvEntry {
    CV* cv = nullptr;
    FACE_W* face = nullptr;  // face targets enter wall faces instead of cvs
    double weight = 0.0;
    double centre[3] = {};
    double cvCentre[3] = {};  // the cv's own centre (of its part of a cut cell)
    double values[kPointValues] = {};
  };
  struct SNeighbourCell {
    BRICK* cell = nullptr;
    double shift[3] = {};    // moves the cell next to the own one across periodic bounds
    int8_t dir[3] = {};      // side of the own cell it lies on, per axis
    int64_t lo[3] = {};      // the cell's lowest unit position, unwrapped as listed
    int64_t extent = 0;      // the cell's size in units
    bool valuesStale = true;
    bool invalid = false;
    // Once its values are filled: a cv that fills only part of its cell
    // takes part (with a weight above 0).
    bool cut = false;
    std::vector<SCvEntry> entries;
  };
  struct STop {
    int32_t lists[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    double values[kPointValues] = {};
    bool stale = true;
    bool absent = true;
    int32_t status = -1;
    // Stale, absent and unknown, without lists. The values stay: they are
    // read only where the top is present, which it becomes only after they
    // were all written, and zeroing them cost as much as a step's lookups.
    void Reset() {
      std::fill(lists, lists + 8, -1);
      stale = true;
      absent = true;
      status = -1;
    }
  };

  void TopPosition(int top, int64_t pos4[3]) const;
  // True when every block is covered or beyond the domain.
  bool ResolveBlocks();
  int32_t ListAt(const int64_t probe4[3]);
  int32_t AddList(BRICK* cell, const int64_t unwrapped[3], const int32_t wrapped[3]);
  // AddList for a cell known not to be listed yet.
  int32_t AddNewList(BRICK* cell, const int64_t unwrapped[3], const int32_t wrapped[3]);
  void FindOctantLists(int top);
  int32_t FinerAcross(int top) const;
  bool FillEntries(bool forceFlood);
  void FillFaceEntries(FACE_W* face, std::vector<FACE_W*>* visited);
  bool FaceEntryValues(const SCvEntry& entry, double* out) const;
  void AddCvEntry(CV* cv);
  void ExpandNeighbours(CV* cv, std::vector<CV*>* visited);
  double CvWeight(const CV* cv) const;
  bool FillValues(SNeighbourCell* list);
  bool EntryValues(const SNeighbourCell& list, SCvEntry* entry) const;
  // The set members' values at an entry's cv into `out`.
  bool SetEntryValues(const SNeighbourCell& list, const SCvEntry& entry, double* out) const;
  // The same evaluated, and kept in `store` (may be null).
  bool EvaluateSetEntry(const SNeighbourCell& list, const SCvEntry& entry, CParamSetStore* store, double* out) const;
  // The interpolated values before they go to their slots; false where
  // the preparation or the interpolation fails.
  bool InterpolateCompact(const double point[3], double compact[kPointValues]);
  void TopWeights(int top, std::vector<double>* weights);
  void TopPoint(int top, double out[3]) const;
  void ComputeTop(int top);
  void DeriveTop(int top);
  // Under kOptionFlowParticle: the slots the target cv's region reads.
  void SelectParticleSlots();
  // Holds the set's members, with the catalogue evaluator of each that is
  // a bare row.
  void TakeSet(const SPointParameter* set, int32_t number);
  // True with the set's region flags where the parameters form a set
  // (parameters_form_set); the last set that did is kept with its flags,
  // so that an evaluator moved from cv to cv with one set checks it once.
  bool SharedSetRegions(const SPointParameter* param, int32_t number, int32_t* regions);
  // SetTarget of mode 8: the flow target with the set's members after its
  // slots.
  int SetFlowAndSet(BRICK* cell, CV* cv, FACE_W* face, const SPointParameter* param, int32_t number,
                    int32_t options);
  bool Locate(const double point[3]);
  bool WallInterpolationApplies() const;
  // The value of a coordinate parameter at the point; false for any other
  // parameter or mode.
  bool EvaluateCoordinate(const double point[3], double* out);
  int Interpolate(const double point[3], double* out);
  bool ParamValue(CV* cv, BRICK* cell, const double point[3], double* out) const;
  // The porosity options that apply: none unless the field is porous, the
  // target is a cv of non-zero porosity and the parameter is velocity-like.
  int32_t PorousOptions() const;
  // A velocity-like value of a porous cv as the options ask: divided by
  // the porosity (bit 1), times the porosity factor (bit 2).
  void ScaleByPorosity(const CV* cv, double* values) const;

  bool m_needsPrepare = true;
  bool m_broken = true;
  BRICK* m_cell = nullptr;
  CV* m_cv = nullptr;
  FACE_W* m_face = nullptr;
  int32_t m_targetKind = -1;
  double m_box[6] = {};
  int32_t m_mode = -1, m_regions = -1, m_options = 0;
  SPointParameter m_param;
  SPointParameter m_set[kParameterSetSize];  // mode 7's and mode 8's parameters
  int32_t m_setCount = 0;
  // The catalogue evaluator of each member of m_set that is a bare row
  // (null for a member of the library's parameter set).
  double (*m_setRows[kParameterSetSize])(SFpInfo*) = {};
  // The last set that SharedSetRegions accepted (none while the count is
  // 0), with its region flags (those of a parameter target, which depend
  // on the members' flags alone). Init forgets it.
  SPointParameter m_sharedSet[kParameterSetSize];
  int32_t m_sharedSetCount = 0;
  int32_t m_sharedSetRegions = 0;
  // Mode 8 (kept as mode 0 with m_setCount members): an entry's flow
  // values failed, or its members' values, in a list filled since the
  // neighbourhood was built, so the set's weights may differ from the
  // flow's there.
  bool m_setDiverged = false;
  CParamSetStore* m_setStore = nullptr;  // null where it keeps nothing of the set
  SParamSetKey m_setKey;
  bool m_octants = false;
  int32_t m_valueCount = 0;
  // The values an entry, a top and an interpolation carry: the first
  // m_slotCount of the cv's values, or (m_gather) those at m_slots; in mode
  // 8 the first m_flowSlotCount are the flow's (gathered) and the set's
  // members follow them.
  int32_t m_slotCount = 0;
  int32_t m_flowSlotCount = 0;
  bool m_gather = false;
  int32_t m_slots[kPointValues] = {};
  int32_t m_entryCount = 0;  // mode 0: the values an entry's cv must carry (the own cv's count)
  // Mode 0 with all values of an energy-mode field: entries and tops hold
  // pressure as value 0 (flow_energy_as_pressure).
  bool m_energyAsPressure = false;
  // The lists of the current neighbourhood are the first m_listCount; the
  // records stay allocated between neighbourhoods, so that an evaluator
  // pointed at one cell after another reuses their storage.
  std::vector<SNeighbourCell> m_lists;
  int32_t m_listCount = 0;
  // While the neighbourhood is built: the own cell's lowest corner and size
  // in quarter units, and for each of the 27 blocks of the own cell's size
  // around it (x fastest, -1 to 1 per axis) the list of the cell that
  // covers the whole block, -1 for a block beyond the domain, kBlockUnknown
  // while neither is known.
  static constexpr int32_t kBlockUnknown = -2;
  int64_t m_ownLo4[3] = {}, m_ownExtent4 = 0;
  int64_t m_ownLo[3] = {}, m_ownExtent = 0;  // the same in finest-level units
  int32_t m_blockList[27] = {};
  // Found before any list, from one tree lookup per block (or a coarser
  // leaf found for another block): the leaf that covers each block whole,
  // null where the block holds finer cells (or none), whose probes then go
  // through ListAt one by one; and the blocks beyond a side of the domain
  // that is not periodic. A covered block's probes all take the list of its
  // leaf, made by the first of them in probe order, as ListAt would.
  BRICK* m_blockLeaf[27] = {};
  bool m_blockOutside[27] = {};
  bool m_blocksDistinct = false;  // no two covered blocks share a leaf
  // A covered block's low corner, unwrapped and wrapped: every probe in
  // the block lies the same whole periods away from its wrapped place.
  int64_t m_blockLo[27][3] = {};
  int32_t m_blockWrapped[27][3] = {};
  // The listed cells in list order, and per axis the domain's length in
  // finest-level units and in metres (for periodic shifts), both set when
  // the neighbourhood is built.
  BRICK* m_listCells[kNeighbourCells] = {};
  int64_t m_axisUnits[3] = {};
  double m_axisLength[3] = {};
  std::span<SNeighbourCell> Lists() { return {m_lists.data(), size_t(m_listCount)}; }
  STop m_tops[kTopCount];
  std::vector<CV*> m_visited;  // the cvs the flood has taken
  std::vector<FACE_W*> m_visitedFaces;  // the wall faces the face flood has taken
  std::vector<double> m_topWeights;     // scratch: the weights of one top's entries
  std::vector<double> m_topOffsets;     // scratch: their cv centres' offsets from the top, 3 per entry
};

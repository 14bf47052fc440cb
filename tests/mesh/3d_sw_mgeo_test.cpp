// The geometry table read from the host's geometry database, the
// per-geometry brick copies and the cell counts per geometry.
#include "common/mesh/3d_sw_mgeo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/properties/substance.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IGeometryDB.h"
#include "platform/win/uuid.h"
#include "services/fake_host.h"
#include "support/box_mesh.h"
#include "support/thread_count.h"

namespace {

// Tests the geometry table read from a fake host database, the switching of brick records between
// per-geometry copies, and the cell counts and solid lookup built on them. The fake project hands
// out the fake database, which answers from a vector each test fills. Log text arrives through a
// sink in this one string, which the tests search or compare. The table, the mesh and the list of
// solids are globals, so the fixtures set them up and release them around each test. Mesh tests
// must make a geometry current before they cut or count for it.
std::string g_log;
// Appends, since one operation may log in several pieces; a test that wants only the latest text
// clears g_log first.
void capture(const char* text) { g_log += text; }

// One geometry as the host would report it. With fails set the database refuses that index alone,
// and the default material stands for none.
struct SFakeGeometry {
  int32_t kind;
  int bodies;  // -1: the host gives no body list at all
  double tolerance;
  std::wstring name;
  bool fails = false;
  GUID material = GUID_NULL;
};

// Calls that these tests do not need answer E_NOTIMPL, so a new dependency on one of them shows up
// as a failure. The object is reference counted and starts with the reference its creator holds.
class FakeGeometryDB : public qv::ComObject<IGeometryDB> {
 public:
  std::vector<SFakeGeometry> geometries;
  int16_t changed = 0;
  int16_t save_ok = 1;

  HRESULT GetNextGeometry(SGeometryRecord*) override { return E_NOTIMPL; }
  // The id is made from the position: index 0 gets Data1 = 1, index 1 gets 2. GetGeometryName
  // turns it back into an index, and the test of a table read from a file builds matching ids by
  // the same rule. An index out of range or marked as failing leaves the record untouched.
  HRESULT GetGeometry(int32_t index, SGeometryRecord* record) override {
    if (index < 0 || index >= static_cast<int32_t>(geometries.size()) || geometries[index].fails) return E_FAIL;
    const SFakeGeometry& g = geometries[index];
    record->kind = g.kind;
    record->tolerance = g.tolerance;
    record->id = GUID{static_cast<uint32_t>(index + 1), 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    record->material = g.material;
    // -1 bodies means no list at all, while 0 would mean a list that is empty. The entries are
    // null because only their number matters here.
    record->hasBodies = g.bodies >= 0 ? 1 : 0;
    record->bodies.assign(g.bodies > 0 ? g.bodies : 0, nullptr);
    return S_OK;
  }
  HRESULT GetReferenceFaceId(IModelFace*, int32_t*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaces(IModelFace*, std::vector<IModelFace*>*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetFaceTriangles(IModelFace*, SFaceTriangles*) override { return E_NOTIMPL; }
  // The call itself succeeds even when saving is meant to fail; the outcome travels in *ok.
  HRESULT Serialize(int32_t, int16_t* ok) override {
    *ok = save_ok;
    return S_OK;
  }
  HRESULT Initialize(IMonitor*, int16_t) override { return S_OK; }
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = static_cast<int32_t>(geometries.size());
    return S_OK;
  }
  HRESULT GetFaceList(std::vector<IModelFace*>*) override { return E_NOTIMPL; }
  HRESULT NeedsSerializing(int16_t* c) override {
    *c = changed;
    return S_OK;
  }
  HRESULT GetReferenceFaceGeometry(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNamedFaces(const std::wstring&, VARIANT*, int16_t*) override { return E_NOTIMPL; }
};

class GeometryProject : public fake::Project {
 public:
  explicit GeometryProject(FakeGeometryDB* db) : fake::Project(nullptr), db_(db) {}
  // On success the caller receives a reference of its own and has to release it. Without a
  // database both outputs are still written before E_FAIL is returned.
  HRESULT GetGeometryDatabase(IGeometryDB** database, int32_t* reserved) override {
    *reserved = 0;
    *database = db_;
    if (db_ == nullptr) return E_FAIL;
    db_->AddRef();
    return S_OK;
  }
  // The name of the faces file in the log follows from this path: model.step gives model.fbd.
  HRESULT GetDocumentPath(std::wstring* path) override {
    *path = L"C:\\work\\model.step";
    return S_OK;
  }
  // Reads the index back from the id text, so Data1 = 2 finds geometries[1]. A well-formed id that
  // matches nothing leaves the name as it was and still returns S_OK.
  HRESULT GetGeometryName(const std::wstring& idText, std::wstring* name) override {
    GUID id;
    if (!qv::guid_from_string(idText, id)) return E_INVALIDARG;
    for (size_t i = 0; i < db_->geometries.size(); ++i)
      if (id.Data1 == i + 1) *name = db_->geometries[i].name;
    return S_OK;
  }

 private:
  // Borrowed: no reference is taken for it, so the database has to outlive the project.
  FakeGeometryDB* db_;
};

class Mesh3dSwMgeo : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    mesh_set_log_sink(capture);
    db = new FakeGeometryDB;
    project = new GeometryProject(db);
  }
  // The global state is given back before the fakes lose the references held here, the project
  // goes before the database it points to, and the sink is removed last so that text logged on the
  // way still reaches capture.
  void TearDown() override {
    geometry_db_reset();
    free_geometries();
    GeometrySet.Free();
    testsupport::free_box_mesh();
    project->Release();
    db->Release();
    mesh_set_log_sink(nullptr);
  }

  FakeGeometryDB* db = nullptr;
  GeometryProject* project = nullptr;
};

const char kRule[] = "/-----------------------------------------------------------/\n";

// The last geometry gets no slot, so three geometries leave a count of 2. Kind 7 is neither fluid
// (0) nor solid (1): it is logged as a warning and its slot is named Undefinite.1 without the
// host's name. The last geometry prints neither bodies nor tolerance.
TEST_F(Mesh3dSwMgeo, ThreeGeometriesGiveTwoSlotsAndALastGeometry) {
  db->geometries = {{0, 1, 1e-6, L"Air"}, {7, 2, 2e-6, L"Odd"}, {1, -1, 0, L"Domain"}};
  ASSERT_EQ(init_geometries(project, 0), 1);
  const std::string expected = std::string(kRule) +
                               "Geometries initialization:\n"
                               "Number of geometries: 3\n"
                               "Geometry(0):\n\tFluid.Air.\n\t1 Body.\n\tTolerance=1e-06.\n"
                               "Geometry(1):\n\tWARNING! Undefinite.\n\t2 Bodies.\n\tTolerance=2e-06.\n"
                               "Last Geometry:\n\tSolid.Domain.\n" +
                               kRule + "\n";
  EXPECT_NE(g_log.find(expected), std::string::npos) << g_log;
  EXPECT_EQ(Geometries.count, 2);
  EXPECT_EQ(Geometries.current, 0);
  EXPECT_STREQ(Geometries.pGeom[0].name, "Fluid.0.Air");
  EXPECT_STREQ(Geometries.pGeom[1].name, "Undefinite.1");
  EXPECT_EQ(Geometries.pGeom[1].body_count, 2);
  EXPECT_EQ(Geometries.last_type, 1);
}

// A lone geometry fills slot 0 and also stands for the last one, which then takes the opposite
// type: the slot is fluid, last_type is 1. The changed flag makes the faces database save itself
// on the way.
TEST_F(Mesh3dSwMgeo, OneGeometryIsBothTheSlotAndTheLast) {
  db->geometries = {{0, -1, 0, L"Only"}};
  db->changed = 1;
  ASSERT_EQ(init_geometries(project, 0), 1);
  EXPECT_NE(g_log.find("\nFacesDB serialize (model.fbd)...OK.\n"), std::string::npos) << g_log;
  EXPECT_NE(g_log.find("Number of geometries: 1\nGeometry(0):\n\tFluid.Only.\n\t0 Bodies.\nLast Geometry:\n\tSolid.\n"),
            std::string::npos)
      << g_log;
  EXPECT_EQ(Geometries.count, 1);
  EXPECT_EQ(Geometries.last_type, 1);
}

TEST_F(Mesh3dSwMgeo, FailuresOfTheDatabase) {
  GeometryProject without(nullptr);
  EXPECT_EQ(init_geometries(&without, 0), 0);
  // Five geometries are four slots and a last one, one slot more than a mesh can hold.
  db->geometries.assign(5, SFakeGeometry{1, 1, 1e-6, L"Many"});
  EXPECT_EQ(init_geometries(project, 0), 0);
  EXPECT_NE(g_log.find("4 geometries; a mesh holds at most 3\n"), std::string::npos) << g_log;
  EXPECT_EQ(init_geometries(nullptr, 1), 0);
  // A single geometry that cannot be read does not stop the initialisation; its place in the log
  // says ERROR and the next one is read as usual.
  db->geometries = {{0, 1, 1e-6, L"Air", true}, {1, 1, 1e-6, L"Block"}, {1, -1, 0, L"Domain"}};
  g_log.clear();
  ASSERT_EQ(init_geometries(project, 0), 1);
  EXPECT_NE(g_log.find("Geometry(0):\n\tERROR!\nGeometry(1):\n\tSolid.Block."), std::string::npos) << g_log;
}

TEST_F(Mesh3dSwMgeo, ReloadGrowsTheTableAndKeepsItsRays) {
  db->geometries = {{0, 1, 1e-6, L"Air"}, {1, -1, 0, L"Domain"}};
  ASSERT_EQ(init_geometries(project, 0), 1);
  ASSERT_EQ(Geometries.count, 1);
  // A made-up address that is only compared. Finding it again after the reload shows that the rays
  // were carried over into the larger table.
  SXRow** rows = reinterpret_cast<SXRow**>(0x1000);
  Geometries.pGeom[0].sparse[1] = rows;
  db->geometries.insert(db->geometries.begin() + 1, {1, 1, 1e-6, L"Block"});
  ASSERT_EQ(init_geometries(project, 1), 1);
  EXPECT_EQ(Geometries.count, 2);
  EXPECT_EQ(Geometries.pGeom[0].sparse[1], rows);
  EXPECT_STREQ(Geometries.pGeom[1].name, "Solid.1.Block");
  // Cleared so that freeing the table in TearDown does not take the made-up address for real rows.
  Geometries.pGeom[0].sparse[1] = nullptr;
}

TEST_F(Mesh3dSwMgeo, SaveGeometryDB) {
  EXPECT_EQ(SaveGeometryDB(db), 1);  // unchanged: nothing to save
  db->changed = 1;
  EXPECT_EQ(SaveGeometryDB(db), 1);
  EXPECT_NE(g_log.find("\nFacesDB serialize ("), std::string::npos);
  db->save_ok = 0;
  g_log.clear();
  EXPECT_EQ(SaveGeometryDB(db), 0);
  // Comparing everything from the message onwards also catches extra text after it. If the message
  // is absent, substr throws and the test fails.
  EXPECT_EQ(g_log.substr(g_log.find("\nTest_Name")),
            "\nTest_Name: WARNING: SaveGeometryDB. /Serialization of faces database failed/, 3d_sw_mgeo(115)\n");
}

// Two slots over a 4x2x2 box: geometry 0 has a solid box, geometry 1 none.
void two_geometry_mesh() {
  // Bricks are 0.5 wide in x, so the block from 0.2 to 1.3 reaches the first three columns and
  // leaves the four bricks between 1.5 and 2 uncut. In z it runs from -1 to 2, right through the
  // box.
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 4;
  setup.n[1] = setup.n[2] = 2;
  setup.box[1] = 2.0;
  setup.geometries = 2;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const double block[6] = {0.2, 1.3, 0.2, 0.8, -1, 2};
  testsupport::add_solid_box(0, block);
}

// Visitor for scan_mesh that recomputes the cut of one leaf for the geometry that is current, so
// cut_geometry selects the geometry first.
int cut_leaf(BRICK* brick, void*) {
  int32_t key[24];
  testsupport::brick_key(brick, key);
  update_brick_cut(brick, key, brick->level, 0);
  return 1;
}

// The order matters: ensuring g gives the leaves their records and makes g current, the scan then
// cuts into those records, and the count reads what the scan left.
void cut_geometry(int32_t g) {
  ensure_mesh_geometry(g);
  scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
  count_geometry_cells(g);
}

TEST_F(Mesh3dSwMgeo, SwitchingGeometriesKeepsEachGeometrysCuts) {
  two_geometry_mesh();
  std::snprintf(Geometries.pGeom[0].name, 300, "Solid.0.Block");
  cut_geometry(0);
  cut_geometry(1);
  const SGeomEntry& g0 = Geometries.pGeom[0];
  const SGeomEntry& g1 = Geometries.pGeom[1];
  // Every leaf falls into exactly one of the three kinds, so they add up to the 4 x 2 x 2 bricks.
  EXPECT_EQ(g0.partial + g0.fluid + g0.solid, 16);
  EXPECT_GT(g0.partial, 0);
  EXPECT_GT(g0.solid + g0.fluid, 0);
  // Geometry 1 claims all the box, so its own body is the space geometry 0
  // leaves: the block. Its cells are geometry 0's turned round (both
  // geometries are of the fluid type), not the whole box's.
  EXPECT_EQ(g1.partial, g0.partial);
  EXPECT_EQ(g1.fluid, g0.solid);
  EXPECT_EQ(g1.solid, g0.fluid);
  EXPECT_EQ(g1.bad, 0);

  BRICK* brick = testsupport::box_brick(0, 0, 0);
  // Read while geometry 1 is current, when geometry 0's cuts rest in copy 0. After the switch the
  // live fields must hold the same state and the very same record pointer, which shows that
  // records are moved and not duplicated.
  const int8_t cut_state = brick->md->cp[0].state;
  const CTD* cut_record = brick->md->cp[0].ctd;
  EXPECT_EQ(switch_mesh_geometry(0), 1);
  EXPECT_EQ(brick->state, cut_state);
  EXPECT_EQ(brick->md->ctd, cut_record);
  EXPECT_EQ(switch_brick_geometry(brick, 0), 1);  // already there: nothing moves
  EXPECT_EQ(brick->md->ctd, cut_record);
  EXPECT_EQ(brick->md->gi, 0);

  // Taken by value, because g0 refers to the table entry that the recount below overwrites.
  const SGeomEntry first = g0;
  count_all_geometry_cells();
  EXPECT_EQ(Geometries.pGeom[0].partial, first.partial);
  EXPECT_EQ(Geometries.pGeom[1].fluid, first.solid);
  EXPECT_EQ(Geometries.pGeom[1].solid, first.fluid);
  g_log.clear();
  print_geometry_cells(0);
  char expected[200];
  std::snprintf(expected, sizeof expected, "Geometry Solid.0.Block\nTotal\t\t16\nPartial\t%d\nFluid\t\t%d\nSolid\t\t%d\nBad\t\t%d\n",
                g0.partial, g0.fluid, g0.solid, g0.bad);
  EXPECT_EQ(g_log, expected);
}

// Both geometries cut bricks; with geometry 0 current, releasing the
// inactive copies leaves every leaf geometry 0's kind and records (the
// mesh file reads them), takes the copy arrays away, and gives geometry
// 1's records back: with the mesh freed the heap is where it started.
TEST_F(Mesh3dSwMgeo, ReleasingInactiveCopiesKeepsTheCurrentGeometrysCuts) {
  const int32_t tracking = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
  // Taken before the mesh is built and with tracking on, so that everything the mesh allocates is
  // in the difference checked at the end.
  const uint32_t before = Count_mem;
  two_geometry_mesh();
  // Geometry 1 needs a body of its own so that it has cut records to give back; the check for
  // partial cells below makes sure of it.
  const double other_block[6] = {1.2, 1.8, 0.3, 0.7, -1, 2};
  testsupport::add_solid_box(1, other_block);
  cut_geometry(0);
  cut_geometry(1);
  ASSERT_GT(Geometries.pGeom[1].partial, 0);
  // Puts geometry 0's cuts into the live fields. The pointers are noted only after this, since the
  // release has to keep exactly these.
  switch_mesh_geometry(0);

  struct SKept {
    BRICK* brick;
    int8_t state;
    const CTD* ctd;
    const MR_LIST* mr;
  };
  std::vector<SKept> kept;
  // scan_mesh takes a plain function and a void pointer, so the lambda captures nothing and
  // reaches the vector through its second argument.
  scan_mesh(
      [](BRICK* b, void* out) {
        static_cast<std::vector<SKept>*>(out)->push_back({b, b->state, b->md->ctd, b->md->mr});
        return 1;
      },
      &kept, SCAN_LEAVES);
  ASSERT_EQ(kept.size(), 16u);
  const SGeomEntry counted = Geometries.pGeom[0];

  release_inactive_geometry_copies();
  for (const SKept& k : kept) {
    ASSERT_NE(k.brick->md, nullptr);
    EXPECT_EQ(k.brick->md->cp, nullptr);
    EXPECT_EQ(k.brick->md->cp_count, 0);
    EXPECT_EQ(k.brick->md->gi, 0);
    EXPECT_EQ(k.brick->state, k.state);
    EXPECT_EQ(k.brick->md->ctd, k.ctd);
    EXPECT_EQ(k.brick->md->mr, k.mr);
  }
  count_geometry_cells(0);
  EXPECT_EQ(Geometries.pGeom[0].partial, counted.partial);
  EXPECT_EQ(Geometries.pGeom[0].solid, counted.solid);
  release_inactive_geometry_copies();  // nothing left to release

  // Freed here and not left to TearDown, because the heap counter can only be compared once the
  // mesh is gone.
  testsupport::free_box_mesh();
  EXPECT_EQ(Count_mem, before);
  MemTrackingSwitch = tracking;
}

// With one slot there is nothing to switch between, so the brick gets a record but no copy array.
// Asking for geometry 1, beyond that slot, only logs an error.
TEST_F(Mesh3dSwMgeo, SingleSlotSwitchesWithoutCopies) {
  ASSERT_TRUE(testsupport::build_box_mesh({}));
  BRICK* brick = testsupport::box_brick(0, 0, 0);
  EXPECT_EQ(switch_brick_geometry(brick, 0), 1);
  ASSERT_NE(brick->md, nullptr);
  EXPECT_EQ(brick->md->cp, nullptr);
  ensure_brick_geometry(brick, 1);
  EXPECT_EQ(g_log, "Error in 3d_sw_mgeo(697)\n");
}

// What ensuring a geometry left in one leaf, and whether its records lie
// right after those of the leaf before it in the pools' blocks (records
// handed out in leaf order do, but where a block ends).
struct SEnsuredLeaf {
  int8_t state;
  int32_t gi;
  int32_t cp_count;
  int8_t copy_states[3];
  bool md_follows;
  bool copies_follow;
  // Compares every field, the two layout flags included, so one == checks both the contents and
  // the order in which the pools handed records out.
  bool operator==(const SEnsuredLeaf&) const = default;
};

// Collects the leaves in scan order first, then looks at each one beside the last leaf that had
// copies. A leaf without a record or copies stays all zero and does not move that reference point.
// Three copies are read per leaf, so the mesh must have three slots.
std::vector<SEnsuredLeaf> ensured_leaves() {
  std::vector<BRICK*> leaves;
  scan_mesh(
      [](BRICK* b, void* out) {
        static_cast<std::vector<BRICK*>*>(out)->push_back(b);
        return 1;
      },
      &leaves, SCAN_LEAVES);
  std::vector<SEnsuredLeaf> out;
  const char* last_md = nullptr;
  const char* last_copies = nullptr;
  for (const BRICK* b : leaves) {
    SEnsuredLeaf e{};
    e.state = b->state;
    if (b->md == nullptr || b->md->cp == nullptr) {
      out.push_back(e);
      continue;
    }
    e.gi = b->md->gi;
    e.cp_count = b->md->cp_count;
    for (int c = 0; c < 3; ++c) e.copy_states[c] = b->md->cp[c].state;
    const char* md = reinterpret_cast<const char*>(b->md);
    const char* copies = reinterpret_cast<const char*>(b->md->cp);
    // Stored as a yes or no, since the addresses themselves may change from run to run. Records
    // are adjacent when they start sizeof(MD) apart; a copy array takes three MD_COPY, which sets
    // the distance in the next test.
    e.md_follows = last_md != nullptr && md - last_md == static_cast<std::ptrdiff_t>(sizeof(MD));
    e.copies_follow = last_copies != nullptr && copies - last_copies == static_cast<std::ptrdiff_t>(3 * sizeof(MD_COPY));
    last_md = md;
    last_copies = copies;
    out.push_back(e);
  }
  return out;
}

// More leaves than one block of the threads' walk, a refined brick, leaves
// with a record but no copies, with copies of another geometry and with
// a state of their own: every thread count gives every leaf the same
// records, taken from the pools in leaf order.
TEST_F(Mesh3dSwMgeo, EnsuringAGeometryGivesTheSameRecordsOnAnyThreadCount) {
  std::vector<SEnsuredLeaf> first;
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(threads);
    const testsupport::ThreadCount count(threads);
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 40;
    setup.n[1] = 24;
    setup.n[2] = 20;
    setup.level = 1;
    setup.geometries = 3;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    ASSERT_TRUE(testsupport::refine(testsupport::box_brick(5, 5, 5)));
    // These leaves are prepared before the whole mesh is ensured, so records handed out here are
    // out of leaf order and break the runs counted below.
    switch_brick_geometry(testsupport::box_brick(7, 0, 0), 0);
    ensure_brick_geometry(testsupport::box_brick(8, 0, 0), 2);
    testsupport::box_brick(9, 0, 0)->state = BRICK_SOLID;
    ensure_mesh_geometry(1);
    EXPECT_EQ(Geometries.current, 1);
    const std::vector<SEnsuredLeaf> leaves = ensured_leaves();
    testsupport::free_box_mesh();
    // Refining replaces one brick by eight, which adds 7 to the 40 x 24 x 20 = 19200 bricks.
    ASSERT_EQ(leaves.size(), 40u * 24 * 20 + 7);
    size_t following = 0;
    for (const SEnsuredLeaf& e : leaves) {
      ASSERT_EQ(e.cp_count, 3);
      EXPECT_EQ(e.gi, 1);
      following += e.md_follows && e.copies_follow ? 1 : 0;
    }
    // Only block ends and the leaves given records before break the runs.
    EXPECT_GT(following, leaves.size() - 20);
    // The run on one thread sets the pattern that the runs on 3 and 8 threads must repeat leaf by
    // leaf.
    if (first.empty()) first = leaves;
    else EXPECT_TRUE(leaves == first);
  }
}

// Solid materials: A and B are in the run's table, C is not.
const GUID kMaterialA = {0xA, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kMaterialB = {0xB, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kMaterialC = {0xC, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A solid table of A, B and a record whose identifier is null, which must
// never match a geometry without material.
class Mesh3dSwMgeoSolids : public Mesh3dSwMgeo {
 protected:
  void SetUp() override {
    Mesh3dSwMgeo::SetUp();
    std::memcpy(solids_[0].id, &kMaterialA, 16);
    std::memcpy(solids_[1].id, &kMaterialB, 16);
    SSubst = solids_;
    nSSubst = 3;
  }
  // The globals point into this fixture's own array, so they are cleared before it goes away.
  void TearDown() override {
    SSubst = nullptr;
    nSSubst = 0;
    Mesh3dSwMgeo::TearDown();
  }
  SOLID_SUBST solids_[3] = {};
};

// The result is an index into the solid table: B gives 1, A gives 0, and -1 means that nothing was
// found.
TEST_F(Mesh3dSwMgeoSolids, ResolveBodySolidsLooksEachMaterialUp) {
  db->geometries = {{0, 1, 1e-6, L"Air"},
                    {1, 1, 1e-6, L"Block", false, kMaterialB},
                    {1, 1, 1e-6, L"Lid", false, kMaterialC},
                    {1, -1, 0, L"Domain", false, kMaterialA}};
  ASSERT_EQ(init_geometries(project, 0), 1);
  resolve_body_solids();
  ASSERT_EQ(Geometries.count, 3);
  EXPECT_EQ(Geometries.pGeom[0].solid_material, -1);  // no material
  EXPECT_EQ(Geometries.pGeom[1].solid_material, 1);
  EXPECT_EQ(Geometries.pGeom[2].solid_material, -1);  // not in the table
  EXPECT_EQ(Geometries.last_solid_material, 0);       // the default record
  // With the table gone a second call must put the indices back to -1 and not keep the old ones.
  SSubst = nullptr;
  nSSubst = 0;
  resolve_body_solids();
  EXPECT_EQ(Geometries.pGeom[1].solid_material, -1);
  EXPECT_EQ(Geometries.last_solid_material, -1);
}

// A table read from a file has geometry ids only; the materials come from
// the project's database for the records whose ids still agree.
TEST_F(Mesh3dSwMgeoSolids, MaterialsOfATableReadFromAFile) {
  db->geometries = {{0, 1, 1e-6, L"Air"},
                    {1, 1, 1e-6, L"Block", false, kMaterialB},
                    {1, 1, 1e-6, L"Lid", false, kMaterialA},
                    {1, -1, 0, L"Domain", false, kMaterialA}};
  ASSERT_EQ(alloc_geometries(3, 0), 1);
  for (uint32_t g = 0; g < 3; ++g) {
    // The same rule as in the fake database, index + 1, so these ids agree with it; the last
    // geometry, at index 3, therefore has 4.
    const GUID id = {g + 1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    std::memcpy(Geometries.pGeom[g].id, &id, 16);
  }
  // One changed byte is enough to make the ids disagree. Material A is in the solid table, yet
  // this geometry ends at -1 because its material is not taken over.
  Geometries.pGeom[2].id[15] = 1;  // the model changed since it was meshed
  const GUID last = {4, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  std::memcpy(Geometries.last_id, &last, 16);
  resolve_body_solids();
  EXPECT_EQ(Geometries.pGeom[1].solid_material, -1);  // nothing read yet
  ASSERT_EQ(read_geometry_materials(project), 1);
  resolve_body_solids();
  EXPECT_EQ(Geometries.pGeom[0].solid_material, -1);
  EXPECT_EQ(Geometries.pGeom[1].solid_material, 1);
  EXPECT_EQ(Geometries.pGeom[2].solid_material, -1);
  EXPECT_EQ(Geometries.last_solid_material, 0);
  // An id that no longer agrees is passed over without a message.
  EXPECT_TRUE(g_log.empty()) << g_log;
  GeometryProject without(nullptr);
  EXPECT_EQ(read_geometry_materials(&without), 0);
  EXPECT_EQ(read_geometry_materials(nullptr), 0);
}

}  // namespace

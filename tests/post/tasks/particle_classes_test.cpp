// The particle-study classes: what a new injection, start point and wall
// condition hold, their stored forms with the older layouts, copies, the
// start points an injection computes from its point list and parameters,
// and the material it loads from the substance database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "hostapi/ISubstanceDB.h"
#include "platform/win/prompt.h"
#include "post/plots/CPointItem.h"
#include "post/plots/record_bytes.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particle_fixture.h"

namespace {

using qvtest::ParticleTest;
using qvtest::RecordBytes;
using qvtest::store;

// A missing parameter gives -1.0. The constants these tests expect are zero or more, so an absent
// id cannot pass for a stored value.
double ConstantOf(const CParameterMap& map, int16_t id) {
  const CXYData* data = map.Lookup(id);
  return data != nullptr ? data->constant : -1.0;
}

std::vector<int16_t> IdsOf(const CParameterMap& map) {
  std::vector<int16_t> ids;
  map.ForEach([&](int16_t id, CXYData*) { ids.push_back(id); });
  std::sort(ids.begin(), ids.end());
  return ids;
}

template <class T>
void Load(T& object, const std::vector<uint8_t>& bytes) {
  // The archive reads straight from bytes, and the check that none are left makes a load also a
  // test of the layout: a field that Serialize fails to read shows up here as a remainder.
  CArchive ar{std::span<const uint8_t>(bytes)};
  object.Serialize(ar);
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
}

// An injection with a point list, start points, references and changed
// settings, so that a stored form carries every part.
void Fill(CParticleInjection* injection) {
  injection->name = L"Sand";
  // Needs more than 16 bits: a flag narrowed to 16 bits on its way through the archive would come
  // back as 1.
  injection->m_bUserFlag = 0x10001;
  injection->m_nUserValue = 7;
  injection->m_strMaterialName = L"Quartz";
  injection->m_nMaterialType = 8;
  injection->m_nVelocityMode = 1;
  injection->m_nTemperatureMode = 1;
  injection->m_nStyleIndex = 2;
  injection->m_dSizeValue = 0.25;
  injection->m_nSwitch1 = 0;
  injection->m_crColor = 0x00FF00;
  injection->m_strFilePath = L"C:\\p\\points.txt";
  const double at[3] = {0.1, 0.2, 0.3};
  LONG index = 0;
  injection->AddPointItem(at, 1, &index);
  injection->m_Parameters.Lookup(kParamMassFlowRate)->put_Constant(2.0);
  CRefItem* reference = CRefItem::CreateObject();
  reference->displayName = L"Face<1>";
  injection->references.Add(reference);
  for (int i = 0; i < 2; ++i) {
    CParticleStartPoint* point = CParticleStartPoint::CreateObject();
    point->SetPosition(i, 2.0 * i, 3.0 * i);
    injection->AppendStartPoint(point);
  }
}

// --- what new objects hold ---

TEST_F(ParticleTest, ANewInjectionHoldsItsElevenParametersAndTheDefaults) {
  CParticleInjection* injection = NewInjection();
  EXPECT_EQ(injection->kind, 13);
  EXPECT_EQ(IdsOf(injection->m_Parameters),
            (std::vector<int16_t>{1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047, 1084, 1085, 1086}));
  const std::map<int16_t, double> initial = {{1040, 0.0}, {1041, 0.0}, {1042, 0.0}, {1043, 0.0},
                                             {1044, 0.0}, {1045, 0.0}, {1084, 0.0}, {1046, 293.2},
                                             {1085, 0.0}, {1047, 0.0001}, {1086, 1.0}};
  for (const auto& [id, value] : initial) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ConstantOf(injection->m_Parameters, id), value);
    EXPECT_EQ(injection->m_Parameters.Lookup(id)->paramId, id);
    EXPECT_EQ(injection->m_Parameters.Lookup(id)->mode, 0);
  }
  EXPECT_EQ(injection->m_strMaterialName, L"Ethane SL");
  EXPECT_EQ(injection->m_nMaterialType, 4);
  EXPECT_EQ(injection->m_strMaterialId, L"6D4EB348944911D4B47100A024552746");
  EXPECT_EQ(injection->m_crColor, 0xFF0000u);
  EXPECT_EQ(injection->m_dSizeValue, 0.1);
  EXPECT_EQ(injection->m_nUserValue, 4);
  EXPECT_EQ(injection->m_nSwitch1, 1);
  EXPECT_EQ(injection->m_nSwitch2, 1);
  EXPECT_EQ(injection->GetStartPointCount(), 0);
  EXPECT_EQ(injection->m_pStudy, nullptr);
  // 36 characters is the length of a GUID written as 32 hex digits and four hyphens. The next line
  // makes a second injection to show that it gets an identifier of its own.
  EXPECT_EQ(injection->identifier.size(), 36u);
  EXPECT_NE(injection->identifier, NewInjection()->identifier);
}

TEST_F(ParticleTest, ANewStartPointAndWallConditionHoldTheirDefaults) {
  CParticleStartPoint* point = CParticleStartPoint::CreateObject();
  // These are the start point's own defaults: 293.1 and 0.00001, where an injection's parameters
  // begin at 293.2 and 0.0001. ComputeStartPoints replaces them with the injection's values, so
  // the difference tells later tests which source a number came from.
  EXPECT_EQ(point->m_dTemperature, 293.1);
  EXPECT_EQ(point->m_dDiameter, 0.00001);
  EXPECT_EQ(point->m_dMassFlowRate, 0.0);
  EXPECT_EQ(point->Name().size(), 36u);
  point->Release();

  CParticleWallCondition* wall = CParticleWallCondition::CreateObject();
  EXPECT_EQ(IdsOf(wall->m_Parameters), (std::vector<int16_t>{1048, 1049, 1088}));
  EXPECT_EQ(ConstantOf(wall->m_Parameters, 1048), 0.0);
  EXPECT_EQ(ConstantOf(wall->m_Parameters, 1088), 10000.0);
  EXPECT_EQ(wall->m_nType, 0);
  EXPECT_EQ(wall->identifier.size(), 36u);
  wall->Release();
}

// --- stored forms ---

TEST_F(ParticleTest, AnInjectionStoredLoadedAndStoredAgainGivesTheSameBytes) {
  CParticleInjection* injection = NewInjection();
  Fill(injection);
  const std::vector<uint8_t> first = store(*injection);
  CParticleInjection* loaded = NewInjection();
  Load(*loaded, first);
  // Equal bytes alone would not reveal a field that Serialize leaves out, since it would be absent
  // from both streams. The single expectations below check loaded values against what Fill set.
  EXPECT_EQ(store(*loaded), first);
  EXPECT_EQ(loaded->name, L"Sand");
  EXPECT_EQ(loaded->identifier, injection->identifier);
  EXPECT_EQ(loaded->m_bUserFlag, 0x10001);
  EXPECT_EQ(loaded->m_strMaterialName, L"Quartz");
  EXPECT_EQ(loaded->m_crColor, 0x00FF00u);
  EXPECT_EQ(loaded->m_strFilePath, L"C:\\p\\points.txt");
  EXPECT_EQ(ConstantOf(loaded->m_Parameters, kParamMassFlowRate), 2.0);
  ASSERT_EQ(loaded->GetStartPointCount(), 2);
  EXPECT_EQ(loaded->GetStartPoint(1)->m_Position[1], 2.0);
  // The back pointer has to be set while loading, to the injection being loaded and not to the one
  // that was stored.
  EXPECT_EQ(loaded->GetStartPoint(1)->m_pInjection, loaded);
  EXPECT_EQ(loaded->pointItems.size(), 1u);
  EXPECT_EQ(loaded->references.GetSize(), 1);
}

TEST_F(ParticleTest, AStartPointOfVersion152ReadsItsValuesInterleaved) {
  RecordBytes old;
  // Position and velocity alternate by axis: 1 and 10 for x, 2 and 20 for y, 3 and 30 for z. So
  // m_Position[1] is the third number, 2, and m_Velocity[2] the sixth, 30.
  old.i32(152).f64(1).f64(10).f64(2).f64(20).f64(3).f64(30);
  old.f64(0.002).f64(305).f64(12).f64(4).i32(1).i32(1).f64(0.75).text("P1");
  CParticleStartPoint* point = CParticleStartPoint::CreateObject();
  Load(*point, old.bytes);
  EXPECT_EQ(point->m_Position[1], 2.0);
  EXPECT_EQ(point->m_Velocity[2], 30.0);
  EXPECT_EQ(point->m_dDiameter, 0.002);
  EXPECT_EQ(point->m_dTemperature, 305.0);
  EXPECT_EQ(point->m_dTemperatureValue, 12.0);
  EXPECT_EQ(point->m_dVelocityValue, 4.0);
  EXPECT_EQ(point->m_nTemperatureMode, 1);
  EXPECT_EQ(point->m_dMassFlowRate, 0.75);
  EXPECT_EQ(point->Name(), L"P1");

  // Version 153 and later hold the position and the name only.
  RecordBytes now;
  now.i32(153).f64(4).f64(5).f64(6).text("P2");
  // The same point is loaded a second time. What the shorter layout does not hold is left as it
  // was, so the mass flow rate of 0.75 from the old record is still there afterwards.
  Load(*point, now.bytes);
  EXPECT_EQ(point->m_Position[2], 6.0);
  EXPECT_EQ(point->Name(), L"P2");
  EXPECT_EQ(point->m_dMassFlowRate, 0.75);
  EXPECT_EQ(point->m_pInjection, nullptr);
  // A stored empty name stays empty.
  RecordBytes unnamed;
  unnamed.i32(302).f64(0).f64(0).f64(0).text("");
  Load(*point, unnamed.bytes);
  EXPECT_EQ(point->Name(), L"");
  point->Release();
}

TEST_F(ParticleTest, AnInjectionOfVersion253HandsItsPointModeAndCountToThePointBase) {
  CParticleInjection* source = NewInjection();
  source->name = L"Old";
  std::vector<uint8_t> plotBase;
  {
    CArchive ar(plotBase);
    // The qualified call bypasses the virtual override, so only the plot base's share of the
    // injection is written. The inner block ends the archive before plotBase is used.
    source->CQVPostPlot::Serialize(ar);
  }
  CPointItem* item = CPointItem::CreateObject();
  item->position[0] = 0.5;
  const std::vector<uint8_t> itemBytes = store(*item);
  item->Release();
  const std::vector<uint8_t> parameters = store(source->m_Parameters);

  for (int32_t oldMode : {1, 5}) {
    SCOPED_TRACE(oldMode);
    RecordBytes old;
    // Only the injection's own header is spelled out in the old layout. It starts with the
    // version, and its mode and count of 35 come before the user value 9, while loading puts both
    // into the point base's sourceMode and pointCount.
    old.i32(253).i32(oldMode).i32(1).i32(35).i32(9);
    old.text("Water").text("ID").i32(4).i32(0);
    old.i32(1).i32(0).f64(0.5).i32(1).i32(0).i32(255).text("");
    // The rest is joined from parts the current code has stored: the plot base, one point item
    // with its count of 1 in front, and the parameter map with its eleven entries.
    old.i32(302).append(plotBase).i32(0).i32(1).append(itemBytes).append(parameters);
    CParticleInjection* loaded = NewInjection();
    Load(*loaded, old.bytes);
    EXPECT_EQ(loaded->name, L"Old");
    EXPECT_EQ(loaded->pointCount, 35);
    // Old mode 1 stays 1 and old mode 5 becomes 0, so the number is translated and not copied.
    EXPECT_EQ(loaded->sourceMode, oldMode == 1 ? 1 : 0);
    EXPECT_EQ(loaded->m_nUserValue, 9);
    EXPECT_EQ(loaded->m_strMaterialName, L"Water");
    EXPECT_EQ(loaded->m_nVelocityMode, 1);
    EXPECT_EQ(loaded->m_nSwitch2, 0);
    ASSERT_EQ(loaded->pointItems.size(), 1u);
    EXPECT_EQ(loaded->pointItems[0]->position[0], 0.5);
    EXPECT_EQ(loaded->m_Parameters.GetCount(), 11u);
  }
}

TEST_F(ParticleTest, AWallConditionWithout1088GetsItOnLoadingAndRoundTrips) {
  CParticleWallCondition* wall = CParticleWallCondition::CreateObject();
  wall->name = L"Walls";
  wall->m_nType = 2;
  wall->m_Parameters.RemoveKey(kParamWall3);
  std::vector<uint8_t> without;
  {
    // Stored by hand: the stream of a condition whose map lacks 1088.
    CArchive ar(without);
    int32_t version = 302;
    // Follows the order in which a condition reads itself: version, type, a second version, then
    // the plot base, the references and the map. A change to the order in Serialize has to be
    // matched here by hand.
    ar << version << wall->m_nType << version;
    wall->CQVPostPlot::Serialize(ar);
    wall->references.Serialize(ar);
    wall->m_Parameters.Serialize(ar);
  }
  CParticleWallCondition* loaded = CParticleWallCondition::CreateObject();
  // CreateObject has already given the new condition its 1088. It is removed, so that the 10000.0
  // found afterwards must come from loading and not from creation.
  loaded->m_Parameters.RemoveKey(kParamWall3);
  Load(*loaded, without);
  EXPECT_EQ(loaded->name, L"Walls");
  EXPECT_EQ(loaded->m_nType, 2);
  EXPECT_EQ(ConstantOf(loaded->m_Parameters, 1088), 10000.0);
  const std::vector<uint8_t> first = store(*loaded);
  CParticleWallCondition* again = CParticleWallCondition::CreateObject();
  Load(*again, first);
  EXPECT_EQ(store(*again), first);
  wall->Release();
  loaded->Release();
  again->Release();
}

TEST_F(ParticleTest, TheCollectionsRoundTripAndReplaceWhatTheyHeld) {
  CParticleInjectionMap map;
  for (const wchar_t* key : {L"b", L"a", L"c"}) {
    CParticleInjection* injection = CParticleInjection::CreateObject();
    injection->name = key;
    map.SetAt(key, injection);
  }
  const std::vector<uint8_t> first = store(map);
  CParticleInjectionMap loaded;
  loaded.SetAt(L"z", CParticleInjection::CreateObject());
  Load(loaded, first);
  EXPECT_EQ(loaded.GetCount(), 3u);
  // Loading empties the collection first: the z put in beforehand is gone, and the count is 3, not
  // 4.
  EXPECT_EQ(loaded.Lookup(L"z"), nullptr);
  EXPECT_EQ(loaded.Lookup(L"a")->name, L"a");
  EXPECT_EQ(store(loaded), first);

  CParticleWallConditionArray walls;
  walls.Add(CParticleWallCondition::CreateObject());
  walls.Add(CParticleWallCondition::CreateObject());
  const std::wstring second = walls[1]->identifier;
  const std::vector<uint8_t> stored = store(walls);
  CParticleWallConditionArray wallsLoaded;
  wallsLoaded.Add(CParticleWallCondition::CreateObject());
  Load(wallsLoaded, stored);
  ASSERT_EQ(wallsLoaded.GetSize(), 2);
  EXPECT_EQ(store(wallsLoaded), stored);
  int32_t at = -1;
  std::wstring upper = second;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  // An upper-case copy of the identifier is found, so the search ignores case. The result says
  // whether there was a match and at receives the index; both are 1 here because the second
  // condition was sought.
  EXPECT_EQ(wallsLoaded.FindById(upper, &at), 1);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(wallsLoaded.FindById(L"none", &at), 0);

  CParticleFaceArray faces;
  faces.Add(CParticleFace::CreateObject());
  faces[0]->m_nId = 4;
  // A stored face array is its count and nothing else. The id 4 is lost, and loading a count of 2
  // makes two new faces, the first with id -1, in place of the face held before.
  EXPECT_EQ(store(faces), RecordBytes().i32(1).bytes);
  Load(faces, RecordBytes().i32(2).bytes);
  ASSERT_EQ(faces.GetSize(), 2);
  EXPECT_EQ(faces[0]->m_nId, -1);
}

TEST_F(ParticleTest, ADamagedCountIsRefusedBeforeAnythingIsMade) {
  CParticleFaceArray faces;
  const std::vector<uint8_t> huge = RecordBytes().i32(0x7FFFFFFF).bytes;
  CArchive ar{std::span<const uint8_t>(huge)};
  // A face takes no bytes in the stream, so running out of data would not stop a loop over
  // 2147483647 of them. The count itself has to be refused, before the first face is made.
  EXPECT_THROW(faces.Serialize(ar), CArchiveException);
  EXPECT_TRUE(faces.IsEmpty());

  CParticleInjectionMap map;
  // Announces 1000 entries but ends after the first key. The exception must leave the map empty,
  // with no half-read entry in it.
  const std::vector<uint8_t> bytes = RecordBytes().i32(1000).text("k").bytes;
  CArchive cut{std::span<const uint8_t>(bytes)};
  EXPECT_THROW(map.Serialize(cut), CArchiveException);
  EXPECT_TRUE(map.IsEmpty());
}

// --- copies ---

TEST_F(ParticleTest, ACopiedInjectionOwnsIndependentParametersAndStartPoints) {
  CParticleInjection* source = NewInjection();
  Fill(source);
  CParticleInjection* copy = NewInjection();
  *copy = *source;
  EXPECT_EQ(store(*copy), store(*source));
  ASSERT_EQ(copy->GetStartPointCount(), 2);
  EXPECT_NE(copy->GetStartPoint(0), source->GetStartPoint(0));
  EXPECT_EQ(copy->GetStartPoint(0)->m_pInjection, copy);
  EXPECT_EQ(copy->GetStartPoint(0)->Name(), source->GetStartPoint(0)->Name());
  EXPECT_NE(source->GetStartPoint(0)->Name(), source->GetStartPoint(1)->Name());
  // Different pointers for the same id: the copy has a parameter object of its own. Setting its
  // diameter to 0.5 leaves the source at 0.0001, the default that Fill does not change.
  EXPECT_NE(copy->m_Parameters.Lookup(kParamDiameter), source->m_Parameters.Lookup(kParamDiameter));
  copy->m_Parameters.Lookup(kParamDiameter)->put_Constant(0.5);
  EXPECT_EQ(ConstantOf(source->m_Parameters, kParamDiameter), 0.0001);

  // The copy's start points go with one reference each.
  CParticleStartPoint* point = copy->GetStartPoint(0);
  // The extra reference keeps the point alive through ClearStartPoints, so that the result of
  // Release can be read. 0 means the injection had held exactly one and gave it back.
  point->AddRef();
  copy->ClearStartPoints();
  EXPECT_EQ(copy->GetStartPointCount(), 0);
  EXPECT_EQ(point->Release(), 0u);
  EXPECT_EQ(source->GetStartPointCount(), 2);
}

// --- start points ---

TEST_F(ParticleTest, StartPointsFromThePointListShareTheMassFlowRate) {
  CParticleInjection* injection = NewInjection();
  injection->PutSourceMode(1);
  for (int i = 0; i < 4; ++i) {
    const double at[3] = {0.01 * i, 0.0, 0.0};
    LONG index = 0;
    injection->AddPointItem(at, 1, &index);
  }
  injection->m_Parameters.Lookup(kParamMassFlowRate)->put_Constant(2.0);
  injection->m_Parameters.Lookup(kParamVelocityX)->put_Constant(3.0);
  injection->m_nTemperatureMode = 1;
  ASSERT_EQ(injection->ComputeStartPoints(), 0);
  ASSERT_EQ(injection->GetStartPointCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const CParticleStartPoint* p = injection->GetStartPoint(i);
    // The rate of 2.0 belongs to the whole injection and is split evenly: 2.0 / 4 = 0.5 for each
    // point. Velocity, temperature and diameter are given to each point in full.
    EXPECT_EQ(p->m_dMassFlowRate, 0.5);
    EXPECT_EQ(p->m_Velocity[0], 3.0);
    EXPECT_EQ(p->m_dTemperature, 293.2);
    EXPECT_EQ(p->m_dDiameter, 0.0001);
    EXPECT_EQ(p->m_nTemperatureMode, 1);
    EXPECT_EQ(p->Name(), injection->pointItems[static_cast<size_t>(i)]->pointName);
  }
  EXPECT_EQ(injection->GetStartPoint(3)->m_Position[0], 0.03);
  ASSERT_FALSE(ProgressTexts().empty());
  EXPECT_EQ(ProgressTexts().back().substr(0, 2), "4 ");

  // A second computation without clearing appends the same set again.
  ASSERT_EQ(injection->ComputeStartPoints(), 0);
  EXPECT_EQ(injection->GetStartPointCount(), 8);
  // The share is worked out over all points present, the earlier four included: 2.0 / 8 = 0.25. To
  // get 0.5 again the list has to be emptied with ClearStartPoints first.
  EXPECT_EQ(injection->GetStartPoint(4)->m_dMassFlowRate, 0.25);
}

TEST_F(ParticleTest, AnUnknownPointModeAndMissingReferencesBuildNothing) {
  CParticleInjection* injection = NewInjection();
  injection->AppendStartPoint(CParticleStartPoint::CreateObject());
  // Mode 3 is no error: the result is 0 and nothing is added. Mode 0 without references reports
  // failure with 1. In both cases the point appended beforehand stays, so neither path clears the
  // list.
  injection->PutSourceMode(3);
  EXPECT_EQ(injection->ComputeStartPoints(), 0);
  EXPECT_EQ(injection->GetStartPointCount(), 1);
  injection->PutSourceMode(0);
  EXPECT_EQ(injection->ComputeStartPoints(), 1);
  EXPECT_EQ(injection->GetStartPointCount(), 1);
}

TEST_F(ParticleTest, AnInjectionLackingAParameterRefusesToMakeStartPoints) {
  CParticleInjection* injection = NewInjection();
  injection->PutSourceMode(1);
  const double at[3] = {0.0, 0.0, 0.0};
  LONG index = 0;
  injection->AddPointItem(at, 1, &index);
  injection->name = L"Damaged";
  // Lookup returns null for a removed id, so the parameters have to be checked before use. The
  // check comes before the first point is made: the list has an item, yet the count stays 0.
  injection->m_Parameters.RemoveKey(kParamTemperatureValue);
  EXPECT_EQ(injection->ComputeStartPoints(), 1);
  EXPECT_EQ(injection->GetStartPointCount(), 0);
  EXPECT_EQ(ProgressTexts(), std::vector<std::string>{"The injection Damaged lacks parameter 1085"});
}

// --- the material ---

// A substance database with the liquids and solids a test gives; every
// call is recorded.
struct SFakeMaterial {
  std::wstring id;
  // Both kinds answer a as the density. b is a liquid's specific heat or a solid's property 2, and
  // tableA is read for liquids only, as the density table.
  double a = 0.0, b = 0.0;
  std::wstring tableA;
};

class FakeCollection : public qv::ComObject<ISubstanceCollection> {
 public:
  FakeCollection(std::vector<SFakeMaterial> items, bool solids) : m_items(std::move(items)), m_solids(solids) {}
  // An unknown id gives S_OK with a null item, so the caller has to look at the pointer. A match
  // is passed to GetItemAt, which makes a new object for each call.
  HRESULT GetItem(const std::wstring& id, IUnknown** item) override {
    *item = nullptr;
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i].id == id) return GetItemAt(static_cast<int32_t>(i), item);
    return S_OK;
  }
  HRESULT GetItemAt(int32_t index, IUnknown** item) override;

 private:
  std::vector<SFakeMaterial> m_items;
  bool m_solids;
};

class FakeLiquid : public qv::ComObject<ILiquidItem> {
 public:
  explicit FakeLiquid(SFakeMaterial m) : m_(std::move(m)) {}
  HRESULT GetName(std::wstring* name) override { *name = m_.id; return S_OK; }
  HRESULT GetPrandtl(double*) override { return E_NOTIMPL; }
  HRESULT GetPrandtlTable(std::wstring*) override { return E_NOTIMPL; }
  // An empty table means that the property is constant, and the loader then takes the number from
  // GetSpecificHeat.
  HRESULT GetSpecificHeatTable(std::wstring* text) override { text->clear(); return S_OK; }
  HRESULT GetSpecificHeat(double* v) override { *v = m_.b; return S_OK; }
  HRESULT GetViscosityTable(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetViscosity(double*) override { return E_NOTIMPL; }
  HRESULT GetDensityTable(std::wstring* text) override { *text = m_.tableA; return S_OK; }
  HRESULT GetDensity(double* v) override { *v = m_.a; return S_OK; }

 private:
  SFakeMaterial m_;
};

class FakeSolid : public qv::ComObject<ISolidItem> {
 public:
  explicit FakeSolid(SFakeMaterial m) : m_(std::move(m)) {}
  HRESULT GetName(std::wstring* name) override { *name = m_.id; return S_OK; }
  HRESULT GetDensity(double* v) override { *v = m_.a; return S_OK; }
  HRESULT GetProperty(int32_t property, SEngineeringProperty* value) override {
    if (property != 2) return E_INVALIDARG;
    value->constant = m_.b;
    return S_OK;
  }
  HRESULT GetAnisotropy(int32_t* kind) override { *kind = 0; return S_OK; }

 private:
  SFakeMaterial m_;
};

HRESULT FakeCollection::GetItemAt(int32_t index, IUnknown** item) {
  *item = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return S_OK;
  const SFakeMaterial& m = m_items[static_cast<size_t>(index)];
  if (m_solids) *item = static_cast<ISolidItem*>(new FakeSolid(m));
  else *item = static_cast<ILiquidItem*>(new FakeLiquid(m));
  return S_OK;
}

class FakeDatabase : public qv::ComObject<ISubstanceDB> {
 public:
  std::vector<SFakeMaterial> liquids, solids;
  bool listsFail = false;
  HRESULT GetGases(ISubstanceCollection**) override { return E_NOTIMPL; }
  HRESULT GetLiquids(ISubstanceCollection** c) override { return Give(c, liquids, false); }
  HRESULT GetSolids(ISubstanceCollection** c) override { return Give(c, solids, true); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection**) override { return E_NOTIMPL; }
  HRESULT GetRealGases(ISubstanceCollection**) override { return E_NOTIMPL; }
  HRESULT GetCompressibleLiquids(ISubstanceCollection**) override { return E_NOTIMPL; }

 private:
  // The collection gets its own copy of the list, so a test has to fill liquids or solids before
  // it calls LoadMaterial; changes made later do not reach a collection already given out.
  HRESULT Give(ISubstanceCollection** c, const std::vector<SFakeMaterial>& items, bool solid) {
    *c = nullptr;
    if (listsFail) return E_FAIL;
    *c = new FakeCollection(items, solid);
    return S_OK;
  }
};

class DatabaseProject : public qvtest::UnitsProject {
 public:
  FakeDatabase* database = nullptr;  // one reference, or none
  ~DatabaseProject() override {
    if (database != nullptr) database->Release();
  }
  HRESULT GetEngineeringDatabase(IUnknown** out) override {
    *out = nullptr;
    if (database == nullptr) return E_FAIL;
    database->AddRef();
    *out = static_cast<ISubstanceDB*>(database);
    return S_OK;
  }
};

class Material : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // The document gets a DatabaseProject in place of the fixture's project, so project_ is
    // cleared and no test here can reach the former one through it.
    project_ = nullptr;
    auto* project = new DatabaseProject;
    project->database = new FakeDatabase;
    database_ = project->database;
    doc_->SetProject(project);
    // The prompt log outlives a single test, so texts from earlier ones would otherwise appear in
    // Messages.
    qv::prompt_clear_log();
  }
  std::vector<std::wstring> Messages() const {
    std::vector<std::wstring> texts;
    for (const qv::Prompt& p : qv::prompt_log()) texts.push_back(p.text);
    return texts;
  }
  FakeDatabase* database_ = nullptr;  // the project's
};

TEST_F(Material, ALiquidsTwoPropertiesBecomeConstantParameters) {
  database_->liquids = {{L"Oil", 850.0, 1900.0, L""}};
  CParticleInjection* injection = NewInjection();
  injection->m_strMaterialId = L"Oil";
  ASSERT_EQ(injection->LoadMaterial(), 1);
  EXPECT_EQ(ConstantOf(injection->m_Parameters, kParamMaterialA), 850.0);
  EXPECT_EQ(ConstantOf(injection->m_Parameters, kParamMaterialB), 1900.0);
  EXPECT_EQ(injection->m_Parameters.Lookup(kParamMaterialA)->paramId, kParamMaterialA);
  EXPECT_EQ(injection->m_Parameters.GetCount(), 13u);
}

TEST_F(Material, ALiquidPropertyWithATableBecomesATableOfMode11) {
  // Values are separated by backslashes, use a decimal comma and alternate between x and y: 273,15
  // and 900 give the first row, 373,15 and 800 the second. The closing backslash does not start a
  // fifth value.
  database_->liquids = {{L"Oil", 850.0, 1900.0, L"273,15\\900\\373,15\\800\\"}};
  CParticleInjection* injection = NewInjection();
  injection->m_strMaterialId = L"Oil";
  ASSERT_EQ(injection->LoadMaterial(), 1);
  const CXYData* density = injection->m_Parameters.Lookup(kParamMaterialA);
  ASSERT_NE(density, nullptr);
  EXPECT_EQ(density->mode, 11);
  EXPECT_EQ(density->xValues, (std::vector<double>{273.15, 373.15}));
  EXPECT_EQ(density->yValues, (std::vector<double>{900.0, 800.0}));
  EXPECT_EQ(injection->m_Parameters.Lookup(kParamMaterialB)->mode, 0);
}

TEST_F(Material, ASolidOfTheSecondListLoadsItsConstants) {
  database_->solids = {{L"Sand", 2650.0, 800.0, L""}};
  CParticleInjection* injection = NewInjection();
  injection->m_strMaterialId = L"Sand";
  // Type 8 sends the search to the solids; the default type 4 used by the tests above searches the
  // liquids.
  injection->m_nMaterialType = 8;
  ASSERT_EQ(injection->LoadMaterial(), 1);
  EXPECT_EQ(ConstantOf(injection->m_Parameters, kParamMaterialA), 2650.0);
  EXPECT_EQ(injection->m_Parameters.Lookup(kParamMaterialA)->mode, 0);
  EXPECT_EQ(ConstantOf(injection->m_Parameters, kParamMaterialB), 800.0);
}

// The database stand-in has no "Ethane SL": the default material is the
// first liquid of its list.
TEST_F(Material, TheDefaultMaterialFallsBackToTheFirstLiquid) {
  database_->liquids = {{L"Water", 998.2, 4182.0, L""}, {L"Ethanol", 789.0, 2440.0, L""}};
  CParticleInjection* injection = NewInjection();
  ASSERT_EQ(injection->LoadMaterial(), 1);
  EXPECT_EQ(ConstantOf(injection->m_Parameters, kParamMaterialA), 998.2);
  EXPECT_EQ(injection->m_strMaterialName, L"Ethane SL");

  // Another material the database lacks loads nothing.
  injection->m_strMaterialId = L"Mercury";
  // The fallback is for the default id alone. For another id the old properties are removed even
  // though the search finds nothing, so a failed load does not leave Water's 998.2 behind.
  EXPECT_EQ(injection->LoadMaterial(), 0);
  EXPECT_EQ(injection->m_Parameters.Lookup(kParamMaterialA), nullptr);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Material, WhatLoadsNothingAndWhatIsSaid) {
  database_->liquids = {{L"Oil", 850.0, 1900.0, L""}};
  CParticleInjection* injection = NewInjection();
  injection->m_strMaterialId = L"Oil";
  ASSERT_EQ(injection->LoadMaterial(), 1);

  // An empty id leaves the loaded properties in place.
  injection->m_strMaterialId.clear();
  // The empty id is checked before the old properties are removed, an unsuitable type only after
  // it; hence 850.0 here and a null Lookup below.
  EXPECT_EQ(injection->LoadMaterial(), 0);
  EXPECT_EQ(ConstantOf(injection->m_Parameters, kParamMaterialA), 850.0);

  // A type of neither list removes them and says nothing.
  injection->m_strMaterialId = L"Oil";
  injection->m_nMaterialType = 5;
  EXPECT_EQ(injection->LoadMaterial(), 0);
  EXPECT_EQ(injection->m_Parameters.Lookup(kParamMaterialA), nullptr);
  EXPECT_TRUE(Messages().empty());

  // A list the database cannot give: the message, 0, nothing thrown.
  injection->m_nMaterialType = 4;
  database_->listsFail = true;
  EXPECT_EQ(injection->LoadMaterial(), 0);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"particleclasses(2951) error cannot load substbase"});
}

TEST_F(Material, NoDatabaseIsTheFirstMessage) {
  CParticleInjection* injection = NewInjection();
  // Replaces the project that owned the database, so database_ must not be used from here on. The
  // number in the text differs from the one for a failed list, which tells the two failures apart.
  doc_->SetProject(new qvtest::UnitsProject);
  EXPECT_EQ(injection->LoadMaterial(), 0);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"particleclasses(2934) error cannot load substbase"});
}

}  // namespace

// The document archive: which sections each version holds (by the bytes
// a load consumes and a store writes), the old records whose classes are
// not built failing the load by kind, store -> load -> store giving the
// same bytes, a load cut at every byte answering 1 and leaving a new
// document, hostile counts and lengths, and the whole-set operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/core/BatchTaskList.h"
#include "post/document/post_feature_lines.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/post_automation.h"
#include "post/plots/test_feature.h"
#include "post/plots/view_settings_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stream written by hand, section by section.
class StreamBuilder {
 public:
  StreamBuilder& Int(int32_t v) { return put([&](CArchive& ar) { ar << v; }); }
  StreamBuilder& Count(uint32_t n) { return put([&](CArchive& ar) { ar.WriteCount(n); }); }
  StreamBuilder& Map32(uint32_t n) { return Int(static_cast<int32_t>(n)); }
  StreamBuilder& Text(const std::wstring& t) { return put([&](CArchive& ar) { ar << t; }); }
  StreamBuilder& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // An empty batch task list.
  StreamBuilder& Batch() { return Count(0).Text(L"brp.log"); }
  // A mesh display feature: `like`, or one of the defaults.
  StreamBuilder& Mesh(CQVPostMeshPlot* like = nullptr) {
    CQVPostMeshPlot* mesh = like != nullptr ? like : CreatePostFeature<CQVPostMeshPlot>();
    put([&](CArchive& ar) { mesh->Serialize(ar); });
    if (like == nullptr) mesh->Release();
    return *this;
  }
  template <class Record>
  StreamBuilder& RecordMap(const std::wstring& key, Record record) {
    return Count(1).Text(key).put([&](CArchive& ar) { record.Serialize(ar); });
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  StreamBuilder& put(const std::function<void(CArchive&)>& write) {
    CArchive ar(bytes_);
    write(ar);
    return *this;
  }
  Bytes bytes_;
};

// The empty sections of a stream of `version` as a load reads them, in
// stream order; the mesh features are those of `like` when given.
StreamBuilder EmptyDocument(int32_t version, CDoc* like = nullptr) {
  StreamBuilder s;
  if (version >= 241) s.Int(0);
  if (version < 116) s.Count(0);
  if (version < 113) s.Count(0);
  if (version < 204) {
    s.Count(0);
  } else {
    s.Map32(0);
  }
  if (version < 113) s.Count(0).Count(0);
  if (version < 141) s.Count(0);
  if (version < 113) s.Count(0);
  s.Count(0);
  if (version >= 113) s.Map32(0).Map32(0).Map32(0).Map32(0);
  if (version >= 116) s.Map32(0);
  if (version >= 117) s.Map32(0);
  if (version >= 141) s.Map32(0);
  if (version >= 143) s.Map32(0);
  if (version >= 144) s.Count(0);
  if (version >= 229) s.Count(0);
  if (version >= 150) s.Map32(0);
  if (version >= 152) s.Batch();
  if (version >= 153) s.Map32(0);
  if (version >= 270) s.Map32(0);
  if (version >= 271) s.Mesh(like != nullptr ? like->m_meshViewPlot : nullptr);
  if (version >= 276)
    s.Mesh(like != nullptr ? like->m_meshExcelPlot : nullptr).Mesh(like != nullptr ? like->m_meshTextPlot : nullptr);
  return s;
}

// A stream without its first section, an empty record map.
Bytes WithoutFirstCount(const Bytes& bytes) { return Bytes(bytes.begin() + 2, bytes.end()); }

class DocArchive : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
  }

  static Bytes Store(CDoc* doc, int32_t version) {
    Bytes out;
    CArchive ar(out);
    EXPECT_EQ(doc->SerializeFeatures(&ar, version), S_OK);
    return out;
  }
  // Loads `bytes` into the document: the result, and the bytes left.
  static HRESULT Load(CDoc* doc, std::span<const uint8_t> bytes, int32_t version, uint64_t* left = nullptr) {
    CArchive ar(bytes);
    const HRESULT hr = doc->SerializeFeatures(&ar, version);
    if (left != nullptr) *left = ar.GetBytesLeft();
    return hr;
  }
  // Gives the document something in every section it stores.
  static void Fill(CDoc* doc) {
    doc->m_referenceTablesOutdated = 0;
    doc->m_meshViewPlot->cellSwitch3 = 1;
    doc->m_meshViewPlot->meshTexts = {L"a", L"b"};
    doc->m_meshExcelPlot->cellColour0 = 0x123456;
    doc->m_meshTextPlot->tableTitle = L"T\u00e4ble";
    doc->m_excludedParamNames = {L"Pressure", L"Density"};
    doc->m_excludedParamNames2 = {L"Velocity"};
    CBRPTask& task = doc->GetBatchTasks().AddTask();
    task.kind = 6;
    task.enabled = 1;
    task.key = L"{key}";
    task.name = L"Cut Plot 1";
    doc->GetBatchTasks().AddTask().name = L"id_fullreport.dot";
  }
  // What a new document holds in the sections of the feature archive.
  static void ExpectNew(CDoc* doc) {
    for (int kind = 0; kind < kFeatureKindCount; ++kind) {
      if (CMapStringToFeature* map = doc->MapOfKind(kind)) {
        // A new document holds its "Default" wall reference temperature.
        if (kind == 11) {
          EXPECT_EQ(map->Keys(), std::vector<std::wstring>{L"Default"});
          continue;
        }
        EXPECT_TRUE(map->IsEmpty()) << kind;
      }
    }
    EXPECT_EQ(doc->m_referenceTablesOutdated, 1);
    EXPECT_EQ(doc->m_meshViewPlot->cellSwitch3, 0);
    EXPECT_TRUE(doc->m_meshViewPlot->meshTexts.empty());
    EXPECT_EQ(doc->m_meshViewPlot->cellColour3, 0xFF00FFu);
    EXPECT_EQ(doc->m_meshExcelPlot->cellColour0, 0xFF0000u);
    EXPECT_TRUE(doc->m_meshTextPlot->tableTitle.empty());
    EXPECT_TRUE(doc->m_excludedParamNames.empty());
    EXPECT_TRUE(doc->m_excludedParamNames2.empty());
    EXPECT_TRUE(doc->GetBatchTasks().tasks.empty());
  }
};

// --- sections by version ---

TEST_F(DocArchive, LoadsTheSectionsOfEachVersionAndNothingMore) {
  const struct {
    int32_t version;
    int32_t flag;  // referenceTablesOutdated after the load
  } cases[] = {{77, 1}, {100, 1}, {113, 1}, {141, 1}, {240, 1}, {241, 0}, {272, 0}, {273, 0}, {276, 0}, {302, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const Bytes bytes = EmptyDocument(c.version).bytes();
    uint64_t left = 99;
    doc_->m_referenceTablesOutdated = 7;
    EXPECT_EQ(Load(doc_, bytes, c.version, &left), S_OK) << qv::to_utf8(doc_->m_lastLoadFailure);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(doc_->m_referenceTablesOutdated, c.flag);
    // One byte short of any version's sections fails.
    EXPECT_EQ(Load(doc_, std::span(bytes).first(bytes.size() - 1), c.version), S_FALSE);
  }
}

TEST_F(DocArchive, StoresOnlyTheSectionsOfThePresentLayout) {
  doc_->m_referenceTablesOutdated = 0;
  // 276 on: every stored section; 203: the old trajectories as an empty
  // record map (a 16-bit count) in place of the kind-4 map.
  EXPECT_EQ(Store(doc_, 302), EmptyDocument(302, doc_).bytes());
  EXPECT_EQ(Store(doc_, 276), EmptyDocument(276, doc_).bytes());
  const Bytes old = Store(doc_, 203);
  StreamBuilder expected;
  expected.Int(0).Count(0).Count(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0);
  expected.Count(0).Map32(0).Batch().Map32(0);
  EXPECT_EQ(old, expected.bytes());
}

TEST_F(DocArchive, ImageAttributesFromVersion35) {
  for (int32_t version : {34, 35}) {
    SCOPED_TRACE(version);
    Bytes stored;
    {
      CArchive ar(stored);
      EXPECT_EQ(doc_->SerializeImageAttributes(&ar, version), S_OK);
    }
    TImageAttributesData record;
    Bytes own;
    CArchive recordAr(own);
    record.Serialize(recordAr);
    EXPECT_EQ(stored.size(), version == 34 ? 0u : own.size());
    CArchive back{std::span<const uint8_t>(stored)};
    EXPECT_EQ(doc_->SerializeImageAttributes(&back, version), S_OK);
    EXPECT_EQ(back.GetBytesLeft(), 0u);
  }
  // A record cut short is S_FALSE, not an exception.
  const Bytes cut = {0x2e, 0x01};
  CArchive ar{std::span<const uint8_t>(cut)};
  EXPECT_EQ(doc_->SerializeImageAttributes(&ar, 302), S_FALSE);
}

TEST_F(DocArchive, WallTrefsByVersion) {
  const struct {
    int32_t version;
    uint64_t consumed;
    std::vector<int16_t> defaults;
  } cases[] = {{248, 0, {1098, 1099, 1102}}, {250, 4, {1102}}, {253, 4, {}}};
  const Bytes map = {0, 0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    doc_->m_pendingWallTrefItems.clear();
    CArchive ar{std::span<const uint8_t>(map)};
    EXPECT_EQ(doc_->SerializeWallTrefs(&ar, c.version), S_OK);
    EXPECT_EQ(map.size() - ar.GetBytesLeft(), c.consumed);
    EXPECT_EQ(doc_->m_pendingWallTrefItems, c.defaults);
    Bytes stored;
    CArchive out(stored);
    EXPECT_EQ(doc_->SerializeWallTrefs(&out, c.version), S_OK);
    // Storing always writes the map, which holds the "Default" feature
    // again wherever a record was refreshed.
    EXPECT_EQ(stored == map, c.defaults.empty());
  }
  const Bytes cut = {0, 0};
  CArchive ar{std::span<const uint8_t>(cut)};
  EXPECT_EQ(doc_->SerializeWallTrefs(&ar, 302), S_FALSE);
}

// --- old records and maps of kinds without a class ---

TEST_F(DocArchive, OldRecordsConvertAndAMapEntryCutShortFailsTheLoad) {
  TStreamLinesData study;
  study.particleStudyMark = 1;
  const struct {
    const char* what;
    int32_t version;
    Bytes bytes;
    const char* names;  // in the failure text; null: the load succeeds
  } cases[] = {
      {"old cut plot converts", 100,
       StreamBuilder().RecordMap(L"c", TCutPlotData{}).Raw(WithoutFirstCount(EmptyDocument(100).bytes())).bytes(),
       nullptr},
      {"old XY plot converts", 100,
       StreamBuilder().Count(0).Count(0).Count(0).RecordMap(L"x", TXYPlotData{}).Count(0).Count(0).Count(0).Count(0)
           .bytes(),
       nullptr},
      {"old XY plot below 78 is dropped", 77,
       StreamBuilder().Count(0).Count(0).Count(0).RecordMap(L"x", TXYPlotData{}).Count(0).Count(0).Count(0).Count(0)
           .bytes(),
       nullptr},
      {"old view settings convert", 100,
       StreamBuilder().Count(0).Count(0).Count(0).Count(0).Count(0).RecordMap(L"v", TViewSettingsData{}).Count(0)
           .Count(0).bytes(),
       nullptr},
      {"old trajectory converts", 150,
       StreamBuilder().RecordMap(L"t", TStreamLinesData{}).Raw(WithoutFirstCount(EmptyDocument(150).bytes())).bytes(),
       nullptr},
      {"old particle study converts", 150,
       StreamBuilder().RecordMap(L"s", study).Raw(WithoutFirstCount(EmptyDocument(150).bytes())).bytes(),
       nullptr},
      {"kind-8 map of one entry cut short", 302,
       StreamBuilder().Int(0).Map32(0).Count(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0)
           .Map32(0).Count(0).Count(0).Map32(1).Text(L"f").Int(302).Raw(Bytes(64, 0)).bytes(),
       "ends early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(doc_);
    const HRESULT hr = Load(doc_, c.bytes, c.version);
    if (c.names == nullptr) {
      EXPECT_EQ(hr, S_OK) << qv::to_utf8(doc_->m_lastLoadFailure);
      EXPECT_TRUE(doc_->m_lastLoadFailure.empty());
      continue;
    }
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_NE(qv::to_utf8(doc_->m_lastLoadFailure).find(c.names), std::string::npos)
        << qv::to_utf8(doc_->m_lastLoadFailure);
    ExpectNew(doc_);
  }
}

// --- round trip ---

TEST_F(DocArchive, StoreLoadStoreGivesTheSameBytes) {
  Fill(doc_);
  const Bytes first = Store(doc_, 302);
  CDoc* other = MakeDoc();
  uint64_t left = 1;
  EXPECT_EQ(Load(other, first, 302, &left), S_OK);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(other->m_excludedParamNames, doc_->m_excludedParamNames);
  EXPECT_EQ(other->GetBatchTasks().tasks.size(), 2u);
  EXPECT_EQ(other->GetBatchTasks().tasks[0].key, L"{key}");
  EXPECT_EQ(other->GetBatchTasks().tasks[0].sequence, -1);  // filled by the next sort
  EXPECT_EQ(Store(other, 302), first);
  other->Release();
}

TEST_F(DocArchive, ALightMapOfThreeLightsRoundTrips) {
  CMapStringToLight lights;
  for (int i = 0; i < 3; ++i) {
    CLightSource light;
    light.offset = 0.5 * i;
    light.on = i % 2;
    light.intensities[i] = 0.9f;
    lights.OrderedSlot(L"Light " + std::to_wstring(i)) = light;
  }
  Bytes first;
  {
    CArchive ar(first);
    lights.Serialize(ar);
  }
  CMapStringToLight back;
  CArchive in{std::span<const uint8_t>(first)};
  back.Serialize(in);
  EXPECT_EQ(in.GetBytesLeft(), 0u);
  Bytes second;
  CArchive out(second);
  back.Serialize(out);
  EXPECT_EQ(second, first);
}

// --- damaged and hostile streams ---

// Fail the read at every byte: each load answers 1 and leaves a new
// document (after a good load had filled it), and nothing leaks.
TEST_F(DocArchive, ALoadCutAtEveryByteLeavesANewDocument) {
  Fill(doc_);
  const Bytes whole = Store(doc_, 302);
  CDoc* target = MakeDoc();
  const long objects = PostObjectCount();
  std::vector<std::wstring> destroyed;
  for (size_t k = 0; k < whole.size(); ++k) {
    ASSERT_EQ(Load(target, whole, 302), S_OK);
    ASSERT_EQ(target->m_excludedParamNames.size(), 2u);
    // Features the document held go as well: it opens as a new one.
    target->MapOfKind(0)->SetAt(L"c", qvtest::NewTestFeature(L"c", 1, &destroyed));
    target->MapOfKind(12)->SetAt(L"g", qvtest::NewTestFeature(L"g", 1, &destroyed, 12));
    ASSERT_EQ(Load(target, std::span(whole).first(k), 302), S_FALSE) << k;
    ASSERT_EQ(destroyed.size(), 2 * (k + 1));
    ASSERT_FALSE(target->m_lastLoadFailure.empty());
    SCOPED_TRACE(k);
    ExpectNew(target);
    if (HasFailure()) break;
  }
  EXPECT_EQ(PostObjectCount(), objects);
  target->Release();
}

TEST_F(DocArchive, HostileCountsAndLengthsEndTheLoad) {
  // Section 14 (the excluded names) at 302, with a count or a length
  // that the stream cannot hold.
  auto withNames = [](const Bytes& names) {
    StreamBuilder s;
    s.Int(0).Map32(0).Count(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0).Map32(0);
    s.Raw(names);
    return s.bytes();
  };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"count ffff then ffffffff", withNames({0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"count fffe", withNames({0xfe, 0xff})},
      {"string length past the end", withNames({0x01, 0x00, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f})},
      {"kind-4 count ff ff ff ff", StreamBuilder().Int(0).Raw({0xff, 0xff, 0xff, 0xff}).Raw(Bytes(32, 0)).bytes()},
      {"volume/point records 0xffff 0xffffffff",
       StreamBuilder().Int(0).Map32(0).Raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}).bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(doc_);
    EXPECT_EQ(Load(doc_, c.bytes, 302), S_FALSE);
    ExpectNew(doc_);
  }
}

// --- the whole feature set ---

TEST_F(DocArchive, CopyFeaturesMakesUnboundCopiesOfThisDocument) {
  CDoc* source = MakeDoc();
  std::vector<std::wstring> destroyed;
  source->MapOfKind(0)->SetAt(L"cut", qvtest::NewTestFeature(L"cut", 3, &destroyed));
  source->MapOfKind(12)->SetAt(L"goal", qvtest::NewTestFeature(L"goal", 1, &destroyed, 12));
  doc_->MapOfKind(0)->SetAt(L"old", qvtest::NewTestFeature(L"old", 1, &destroyed));
  source->AddRef();
  EXPECT_EQ(doc_->CopyFeatures(source), S_OK);
  EXPECT_EQ(destroyed, std::vector<std::wstring>{L"old"});
  CQVPostPlot* copy = nullptr;
  CQVPostPlot* original = nullptr;
  ASSERT_TRUE(doc_->MapOfKind(0)->Lookup(L"cut", &copy));
  ASSERT_TRUE(source->MapOfKind(0)->Lookup(L"cut", &original));
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->order, 3);
  EXPECT_EQ(copy->document, doc_);  // not the source, which may go first
  EXPECT_EQ(qvtest::AsTest(copy)->unbinds, 1);
  ASSERT_TRUE(doc_->MapOfKind(12)->Lookup(L"goal", &copy));
  EXPECT_EQ(qvtest::AsTest(copy)->unbinds, 0);  // goals: copied only
  source->Release();
  // Onto itself: the features stay, their bindings are dropped.
  ASSERT_TRUE(doc_->MapOfKind(0)->Lookup(L"cut", &original));
  doc_->AddRef();
  EXPECT_EQ(doc_->CopyFeatures(doc_), S_OK);
  ASSERT_TRUE(doc_->MapOfKind(0)->Lookup(L"cut", &copy));
  EXPECT_EQ(copy, original);
  EXPECT_EQ(qvtest::AsTest(copy)->unbinds, 2);
  EXPECT_EQ(doc_->ReleaseAllFeatures(), S_OK);
  EXPECT_TRUE(doc_->MapOfKind(0)->IsEmpty());
  EXPECT_TRUE(doc_->MapOfKind(12)->IsEmpty());
}

TEST_F(DocArchive, ReleaseAndCopyKeepNoActiveStudyAndNoNames) {
  Fill(doc_);
  EXPECT_EQ(doc_->ReleaseAllFeatures(), S_OK);
  EXPECT_TRUE(doc_->m_excludedParamNames.empty());
  EXPECT_EQ(doc_->m_excludedParamNames.capacity(), 0u);
  EXPECT_EQ(doc_->m_excludedParamNames2.capacity(), 0u);
  // Mesh features and the batch list are not features of the maps.
  EXPECT_EQ(doc_->m_meshViewPlot->cellSwitch3, 1);
  EXPECT_EQ(doc_->GetBatchTasks().tasks.size(), 2u);

  CDoc* source = MakeDoc();
  source->m_excludedParamNames = {L"A"};
  source->m_excludedParamNames2 = {L"B", L"C"};
  source->AddRef();  // CopyFeatures releases the source once
  EXPECT_EQ(doc_->CopyFeatures(source), S_OK);
  EXPECT_EQ(doc_->m_excludedParamNames, source->m_excludedParamNames);
  EXPECT_EQ(doc_->m_excludedParamNames2, source->m_excludedParamNames2);
  // Onto itself: everything stays; the reference is released.
  doc_->AddRef();
  EXPECT_EQ(doc_->CopyFeatures(doc_), S_OK);
  EXPECT_EQ(doc_->m_excludedParamNames, source->m_excludedParamNames);
  EXPECT_EQ(doc_->CopyFeatures(nullptr), S_OK);
  source->Release();

  IQVPostParticleStudy* study = reinterpret_cast<IQVPostParticleStudy*>(1);
  EXPECT_EQ(doc_->GetActiveParticleStudy(&study), S_FALSE);
  EXPECT_EQ(study, nullptr);
  EXPECT_EQ(doc_->GetActiveParticleStudy(nullptr), E_POINTER);
}

TEST_F(DocArchive, MeshSettingsAreTheViewMeshFeaturesStream) {
  doc_->m_meshViewPlot->cellSwitch4 = 1;
  Bytes stored;
  {
    CArchive ar(stored);
    EXPECT_EQ(doc_->SerializeMeshSettings(&ar, 302), S_OK);
  }
  CDoc* other = MakeDoc();
  CArchive in{std::span<const uint8_t>(stored)};
  EXPECT_EQ(other->SerializeMeshSettings(&in, 302), S_OK);
  EXPECT_EQ(other->m_meshViewPlot->cellSwitch4, 1);
  const Bytes cut(stored.begin(), stored.begin() + 10);
  CArchive short_in{std::span<const uint8_t>(cut)};
  EXPECT_EQ(other->SerializeMeshSettings(&short_in, 302), S_FALSE);
  other->Release();
}

TEST_F(DocArchive, ViewSettingsByVersion) {
  // 141 on: the feature map; below: a record map, stored empty.
  for (int32_t version : {140, 141}) {
    SCOPED_TRACE(version);
    Bytes stored;
    {
      CArchive ar(stored);
      EXPECT_EQ(doc_->SerializeViewSettings(&ar, version), S_OK);
    }
    EXPECT_EQ(stored.size(), version >= 141 ? 4u : 2u);
    CArchive in{std::span<const uint8_t>(stored)};
    EXPECT_EQ(doc_->SerializeViewSettings2(&in, version), S_OK);
    EXPECT_EQ(in.GetBytesLeft(), 0u);
  }
  // The view-settings methods let archive errors through.
  const Bytes cut = {0};
  CArchive in{std::span<const uint8_t>(cut)};
  EXPECT_THROW(doc_->SerializeViewSettings(&in, 141), CArchiveException);
}

// The exports behind the host's Feature lines and its prompt.
TEST_F(DocArchive, FeatureLineExportsListDuplicateAndRemove) {
  wchar_t message[256] = {};
  EXPECT_EQ(PostFeatureAdd(doc_, 15, L"A", L"", message, 256), 0);  // an animation
  EXPECT_EQ(PostFeatureAdd(doc_, 15, L"A", L"", message, 256), 1);  // the key is in use
  EXPECT_EQ(PostFeatureRemove(doc_, L"A"), 0);
  EXPECT_EQ(PostFeatureAdd(doc_, 10, L"Mesh", L"", message, 256), 1);  // no map
  qvtest::TestFeature* cut = qvtest::NewTestFeature(L"c1", 2);
  cut->name = L"Cut Plot 2";
  doc_->MapOfKind(0)->SetAt(L"c1", cut);
  doc_->MapOfKind(12)->SetAt(L"g1", qvtest::NewTestFeature(L"g1", 1, nullptr, 12));
  // The document's own "Default" wall reference temperature is listed too.
  ASSERT_EQ(PostFeatureCount(doc_), 3);
  SPostFeatureEntry entry{};
  ASSERT_EQ(PostFeatureEntry(doc_, 0, &entry), 1);
  EXPECT_EQ(entry.kind, 0);
  EXPECT_EQ(entry.order, 2);
  EXPECT_EQ(std::wstring(entry.key), L"c1");
  EXPECT_EQ(std::wstring(entry.name), L"Cut Plot 2");
  ASSERT_EQ(PostFeatureEntry(doc_, 1, &entry), 1);
  EXPECT_EQ(entry.kind, 11);
  EXPECT_EQ(std::wstring(entry.key), L"Default");
  ASSERT_EQ(PostFeatureEntry(doc_, 2, &entry), 1);
  EXPECT_EQ(entry.kind, 12);
  EXPECT_EQ(PostFeatureEntry(doc_, 3, &entry), 0);
  wchar_t key[128] = {};
  ASSERT_EQ(PostFeatureDup(doc_, L"c1", key, 128, message, 256), 0) << message;
  EXPECT_NE(std::wstring(key), L"c1");
  EXPECT_EQ(doc_->MapOfKind(0)->GetCount(), 2u);
  EXPECT_EQ(PostFeatureDup(doc_, L"none", key, 128, message, 256), 1);
  EXPECT_EQ(PostFeatureRemove(doc_, key), 0);
  EXPECT_EQ(PostFeatureRemove(doc_, key), 1);
  EXPECT_EQ(PostFeatureCount(doc_), 3);
  // The text of a failed load, for the host's prompt.
  wchar_t text[256] = {};
  EXPECT_EQ(PostLoadFailureText(doc_, text, 256), 0);
  EXPECT_EQ(Load(doc_, Bytes{1, 2}, 302), S_FALSE);
  EXPECT_EQ(PostLoadFailureText(doc_, text, 256), 1);
  EXPECT_FALSE(std::wstring(text).empty());
}

}  // namespace

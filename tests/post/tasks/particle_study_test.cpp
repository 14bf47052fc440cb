// The particle study's object: a new study's values, the stored form with
// its repairs, copies, the results text path and the conversion of an
// older document's trajectory record.
#include <filesystem>
#include <vector>

#include "platform/framework/archive.h"
#include "post/plots/CRefItem.h"
#include "post/plots/plot_records.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particle_study_fixture.h"

namespace {

using qvtest::ParticleStudyTest;

// Runs the study's Serialize in the storing direction. The archive is bound to the local vector
// and closed before that vector is returned, so the caller gets the bytes of a finished archive.
std::vector<uint8_t> Stored(CParticleStudy& study) {
  std::vector<uint8_t> bytes;
  CArchive ar(bytes);
  study.Serialize(ar);
  ar.Close();
  return bytes;
}

void Load(CParticleStudy& study, const std::vector<uint8_t>& bytes) {
  // The same Serialize reads here, because an archive made from a const span loads instead of
  // stores. The braces matter: with round brackets the line would declare a function named ar with
  // a parameter named bytes.
  CArchive ar{std::span<const uint8_t>(bytes)};
  study.Serialize(ar);
}

// Gives -1.0 for an id the map does not hold. The values expected in these tests are positive, so
// a missing series shows up as a failed comparison and not as a null access.
double SeriesValue(CXYDataMap& map, int16_t id) {
  CXYData* series = map.Lookup(id);
  return series != nullptr ? series->constant : -1.0;
}

TEST_F(ParticleStudyTest, ANewStudyHoldsItsDefaults) {
  CParticleStudy* study = NewStudy();
  EXPECT_EQ(study->kind, 8);
  ASSERT_EQ(study->faceConditions().GetSize(), 1);
  CParticleWallCondition* fallback = study->faceConditions()[0];
  EXPECT_EQ(fallback->name, L"<" + PostResourceText(10) + L">");
  EXPECT_TRUE(fallback->IsDefault());
  // The current condition is held as an identifier and not as a pointer or index, so it is
  // compared with the identifier of the single default condition.
  EXPECT_EQ(study->currentFaceCondition, fallback->identifier);
  EXPECT_EQ(fallback->m_pStudy, study);
  EXPECT_EQ(study->series().GetCount(), 4u);
  const std::pair<int16_t, double> series[] = {{1087, 1.0}, {1081, 1.0}, {1082, 1.0}, {1083, 2.0}};
  for (const auto& [id, value] : series) {
    SCOPED_TRACE(id);
    ASSERT_NE(study->series().Lookup(id), nullptr);
    EXPECT_EQ(study->series().Lookup(id)->mode, 0);
    EXPECT_EQ(SeriesValue(study->series(), id), value);
  }
  EXPECT_TRUE(study->injections().IsEmpty());
  EXPECT_EQ(study->r1, 0.0);
  EXPECT_EQ(study->r2, 3600.0);
  EXPECT_EQ(study->n1, 1000000);
  EXPECT_EQ(study->n2, 50);
  EXPECT_EQ(study->gravity, (std::array<double, 3>{0.0, -9.81, 0.0}));
  // The empty braces value-initialise the array, so all six box values are expected to be 0.0.
  EXPECT_EQ(study->box, (std::array<double, 6>{}));
  EXPECT_EQ(study->labelsLoaded, 1);
  EXPECT_EQ(study->StateLabel(0), PostResourceText(664));
  // Labels lie at text number 664 plus the index: index 0 gives 664 and index 16 gives 680. Index
  // 17 is one past the last label and must give an empty text.
  EXPECT_EQ(study->StateLabel(16), PostResourceText(680));
  EXPECT_EQ(study->StateLabel(17), L"");
}

TEST_F(ParticleStudyTest, StoreLoadStoreGivesTheSameBytesAndDropsTheUnstoredValues) {
  CParticleStudy* study = NewStudy();
  AddInjection(study, L"{i1}", 3);
  AddInjection(study, L"{i2}", 0);
  study->box = {-1, 1, -2, 2, -3, 3};
  study->r1 = 0.25;
  study->gravityOn = 1;
  study->arrayA = {L"a"};
  study->arrayB = {L"b1", L"b2"};
  study->arrayD = {L"d"};
  study->text = L"T";
  study->resultsFile = L"C:\\p\\r.txt";
  // The fields given values here include two, v0 and unstoredValue, that do not survive storing.
  // They must be non-zero in the source, or their loss could not be told from their kept value.
  study->v0 = 5;
  study->v1 = 1;
  study->v2 = 2;
  study->unstoredValue = 9;
  const std::vector<uint8_t> first = Stored(*study);
  CParticleStudy* loaded = NewStudy(L"other");
  Load(*loaded, first);
  // Comparing bytes covers each stored field without naming it. It cannot notice a field that is
  // never written, which is why the dropped values are checked one by one below.
  EXPECT_EQ(Stored(*loaded), first);
  EXPECT_EQ(loaded->v0, 0);
  EXPECT_EQ(loaded->unstoredValue, 0);
  EXPECT_EQ(loaded->arrayB, study->arrayB);
  EXPECT_EQ(loaded->injections().GetCount(), 2u);
  ASSERT_NE(loaded->FindInjection(L"{i1}"), nullptr);
  // The owner pointer has to name the study that was loaded into, not the one that was stored. The
  // same holds for the face conditions on the next line.
  EXPECT_EQ(loaded->FindInjection(L"{i1}")->m_pStudy, loaded);
  EXPECT_EQ(loaded->faceConditions()[0]->m_pStudy, loaded);
  // The target was created under the name "other", so this shows that loading replaces a value
  // that was already set.
  EXPECT_EQ(loaded->name, L"Study 1");
}

TEST_F(ParticleStudyTest, LoadingAddsAMissingErosionCoefficientAndRenumbersTheFaceConditions) {
  CParticleStudy* study = NewStudy();
  study->series().RemoveKey(1087);
  // These become 5, 6, 9, 10 in the check below. 3 is not above 5 and becomes 5 + 1 = 6, 9 is
  // above 6 and stays, and 2 is not above 9 and becomes 10.
  const int32_t numbers[] = {5, 3, 9, 2};
  study->faceConditions()[0]->order = numbers[0];
  // Starts at 1 because a new study already holds its default condition at index 0, whose order
  // was set just before.
  for (size_t i = 1; i < 4; ++i) {
    CParticleWallCondition* c = CParticleWallCondition::CreateObject();
    c->order = numbers[i];
    study->faceConditions().Add(c);
  }
  std::vector<uint8_t> bytes = Stored(*study);
  CParticleStudy* loaded = NewStudy(L"loaded");
  // NewStudy has put a default 1087 series into the target. It is removed, so that the series
  // found after loading can only come from the load.
  loaded->series().RemoveAll();
  Load(*loaded, bytes);
  ASSERT_NE(loaded->series().Lookup(1087), nullptr);
  EXPECT_EQ(SeriesValue(loaded->series(), 1087), 1.0);
  std::vector<int32_t> renumbered;
  for (CParticleWallCondition* c : loaded->faceConditions()) renumbered.push_back(c->order);
  EXPECT_EQ(renumbered, (std::vector<int32_t>{5, 6, 9, 10}));
}

TEST_F(ParticleStudyTest, ACopyHoldsIndependentInjectionsAndConditionsAndSelfAssignmentChangesNothing) {
  CParticleStudy* source = NewStudy();
  AddInjection(source, L"{i1}", 2);
  CRefItem* face = CRefItem::CreateObject();
  face->displayName = L"Face<1>";
  source->faceConditions()[0]->references.Add(face);
  *source = *source;
  // An assignment that empties its target before copying would lose the injection when source and
  // target are the same object.
  EXPECT_EQ(source->injections().GetCount(), 1u);
  CParticleStudy* copy = NewStudy(L"copy");
  *copy = *source;
  CParticleInjection* copied = copy->FindInjection(L"{i1}");
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, source->FindInjection(L"{i1}"));
  // The copied injection must point to its new study. If it kept the source's pointer, it would
  // refer to a study with a lifetime of its own.
  EXPECT_EQ(copied->m_pStudy, copy);
  copied->name = L"changed";
  EXPECT_EQ(source->FindInjection(L"{i1}")->name, L"Injection {i1}");
  ASSERT_EQ(copy->faceConditions().GetSize(), 1);
  EXPECT_NE(copy->faceConditions()[0], source->faceConditions()[0]);
  EXPECT_EQ(copy->faceConditions()[0]->m_pStudy, copy);
  // The identifiers are equal although the condition objects differ, so the copied identifier
  // still finds its condition inside the copy.
  EXPECT_EQ(copy->currentFaceCondition, source->currentFaceCondition);
  // The lookup goes by the display name of a condition's references, here the one added to the
  // source before the copy, so it also shows that the references were copied.
  EXPECT_EQ(copy->FindFaceCondition(L"Face<1>"), copy->faceConditions()[0]);
  EXPECT_EQ(copy->FindFaceCondition(L"Face<2>"), nullptr);
  EXPECT_NE(copy->series().Lookup(1087), source->series().Lookup(1087));
}

TEST_F(ParticleStudyTest, TheResultsTextLiesInTheProjectFolderUnlessItsPathCanBeUsed) {
  const std::wstring folder = qv::to_stored_path(folder_);
  const std::string usable = folder_ + "/kept.txt";
  const struct {
    const char* what;
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {"no path", L"", folder + L"\\Study 1.txt"},
      {"a path that can be created", qv::to_stored_path(usable), qv::to_stored_path(usable)},
      {"a folder that does not exist", L"\\\\nowhere\\x\\out.txt", folder + L"\\out.txt"},
  };
  CParticleStudy* study = NewStudy();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets the path anew, as EnsureResultsFile overwrites it. An empty path yields the
    // study's name plus ".txt"; an unusable one keeps only its file name, so out.txt moves into
    // the project folder.
    study->resultsFile = c.path;
    study->EnsureResultsFile();
    EXPECT_EQ(study->resultsFile, c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists(usable)) << "the probe file is removed";
}

TEST_F(ParticleStudyTest, AnOlderTrajectoryRecordBecomesOneInjectionNumberedOne) {
  TStreamLinesData record;
  record.particleStudyMark = 1;
  record.trajValue1 = 2.5;
  record.trajValue2 = 7.0;
  record.trajCount = 12;
  record.particleDoubles1[4] = 300.0;
  record.particleInts2[1] = 1;
  record.particleDoubles2[1] = -3.0;
  record.parameterNames = {L"P1"};
  TCutPlaneData face, planar;
  face.refKind = 5;
  planar.refKind = 1;
  record.planes.SetAt(L"a", face);
  record.planes.SetAt(L"b", planar);
  // Mode 1 puts the 300.0 of particleDoubles1[4] into series 1046, and mode 0 puts it into series
  // 1085. Nothing else in the record changes between the two passes.
  for (int32_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    record.particleInts1[1] = mode;
    CParticleStudy* study = NewStudy();
    // An injection that is there before the conversion must be gone afterwards: exactly one is
    // expected below, and it is numbered 1.
    AddInjection(study, L"{old}", 1);
    study->FromStreamLines(record);
    const std::vector<CParticleInjection*> injections = study->Injections();
    ASSERT_EQ(injections.size(), 1u);
    CParticleInjection* injection = injections[0];
    EXPECT_EQ(injection->order, 1);
    EXPECT_EQ(injection->name, PostResourceText(8) + L" 1");
    EXPECT_EQ(injection->m_nTemperatureMode, mode);
    EXPECT_EQ(SeriesValue(injection->m_Parameters, mode == 1 ? 1046 : 1085), 300.0);
    std::vector<int32_t> types;
    for (int32_t i = 0; i < injection->references.GetSize(); ++i) types.push_back(injection->references[i]->refType);
    // Sorted so that the check does not depend on the order in which the record's planes are
    // turned into references. Their refKind values 5 and 1 arrive as refType.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(study->r1, 2.5);
    EXPECT_EQ(study->r2, 7.0);
    EXPECT_EQ(study->n2, 12);
    EXPECT_EQ(study->gravityOn, 1);
    EXPECT_EQ(study->gravity[1], -3.0);
    EXPECT_EQ(study->arrayA, record.parameterNames);
    EXPECT_EQ(study->arrayC, record.parameterNames);
  }
}

}  // namespace

// The particle-study lines of `tevlor post` (see post_particle_lines.h).
//
// The study editor of the stand-in post dialogs fills a new study from the
// study file through the study's automation interface; each injection is
// made by the study (AddChild) and filled by the injection dialog's
// answers. A study file gives each injection's material by its density and
// specific heat: they become a liquid of the host's engineering database
// (the injection's own), which the injection chooses through the
// project's materials browser and loads as every run does.
#include "host/cli/post_particle_lines.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "host/addin/engineering_db.h"
#include "host/addin/materials_browser.h"
#include "host/cad/post_dialogs_server.h"
#include "host/cli/tevlor_args.h"
#include "host/tools/study_file.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "postapi/IPostParticle.h"
#include "postapi/IPostParticleStudy.h"
#include "postapi/IQVPostPointPlot.h"
#include "postapi/IXYData.h"

namespace tevlor::post {

namespace {

// Kind numbers shared by the feature lookup, AddChild and the editor answers; an answer set for
// one kind must match the kind of the object being made.
constexpr int32_t kStudyKind = 8;
constexpr int32_t kInjectionKind = 13;
constexpr int32_t kLiquidMaterial = 4;
// Stored points are the ones added with AddPointItem; file points come from the path given to
// put_FilePath.
constexpr LONG kStoredPoints = 1;
constexpr LONG kFilePoints = 2;

// Parameter ids of the injections and the wall conditions.
enum : int16_t {
  // The first of three consecutive ids: FillInjection adds 0, 1 and 2 to reach the components
  // 1043, 1044 and 1045, so the next id in use is 1046.
  kVelocityX = 1043,
  kTemperature = 1046,
  kDiameter = 1047,
  kVelocityValue = 1084,
  kTemperatureValue = 1085,
  kMassFlowRate = 1086,
  kNormalRestitution = 1048,
  kTangentialRestitution = 1049,
  kWallDensity = 1088,
};
// The study's erosion series and the modes that make each a table.
constexpr struct {
  // The rows stand in the order of the properties array in FillErosion, which pairs the two by
  // index; reorder both or neither.
  int16_t id;
  // The mode put on the series before its table is set; 0 marks a series that is only ever set as
  // a constant.
  int32_t tableMode;
} kErosionSeries[] = {{1087, 0}, {1081, 13}, {1082, 14}, {1083, 15}};

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }

// The KEY=VALUE words of a line, each of `keys` at most once; false with
// the reason for another word.
bool ReadKeys(const SLine& line, size_t plain, const std::set<std::string>& keys,
              std::map<std::string, std::string>* out, std::vector<std::string>* words, std::string* reason) {
  // Keyed words go to the map and the others to `words` in line order, so the callers can pick
  // them by position. A repeated key is refused here rather than letting the last one win.
  for (const SWord& w : line.args) {
    if (!w.keyed) {
      words->push_back(w.text);
      continue;
    }
    if (keys.count(w.key) == 0 || out->count(w.key) != 0) {
      *reason = At(line) + "\"" + w.key + "=" + w.text + "\": no such word here";
      return false;
    }
    (*out)[w.key] = w.text;
  }
  // The count covers the whole vector, so `words` must come in empty. Once this passes, callers
  // index words[0] to words[plain - 1] without testing again.
  if (words->size() != plain) {
    *reason = At(line) + "wrong number of words";
    return false;
  }
  return true;
}

// An absolute path passes through unchanged; only a relative one is joined to `folder`.
std::string Absolute(const std::string& folder, const std::string& path) {
  const std::filesystem::path p(path);
  return p.is_absolute() ? path : (std::filesystem::path(folder) / p).string();
}

// The particle values of the loaded results, as the study file names them.
std::vector<SParticleValueName> ParticleValues(IPostDoc* doc, const SParticleCalls& calls) {
  // Without the module's two exports the list is empty, as it is when no results offer values. An
  // entry that does not answer 1 is skipped, so a position in this list need not be the module's
  // index.
  std::vector<SParticleValueName> list;
  if (calls.valueCount == nullptr || calls.valueEntry == nullptr) return list;
  for (int32_t i = 0, n = calls.valueCount(doc); i < n; ++i) {
    wchar_t name[256] = {}, shortName[256] = {}, guid[256] = {};
    if (calls.valueEntry(doc, i, name, shortName, guid, 256) == 1)
      list.push_back({qv::to_utf8(name), qv::to_utf8(shortName), qv::to_utf8(guid)});
  }
  return list;
}

// A series of an object that hands out IXYData by id (the injections and
// the wall conditions) set to a property: a constant, or with `tableMode`
// a table.
template <class Holder>
bool SetSeries(Holder* holder, int16_t id, double constant, std::string* reason) {
  qv::ComPtr<IXYData> series;
  // Success with no series handed out counts as missing too, which keeps the calls below off a
  // null pointer.
  if (FAILED(holder->get_Parameter(id, series.out())) || !series) {
    *reason = "parameter " + std::to_string(id) + " is missing";
    return false;
  }
  // Mode 0 makes the series a constant, so it is set together with the value; a series left in a
  // table mode would not be read as this constant.
  series->put_Mode(0);
  series->put_Constant(constant);
  return true;
}

// Copies the arguments and values into two arrays of doubles and passes them as one table. The
// loop runs over the values, so `arguments` must be at least as long.
HRESULT PutTable(IXYData* series, const SStudyProperty& p) {
  SAFEARRAY* x = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(p.arguments.size()));
  SAFEARRAY* y = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(p.values.size()));
  for (LONG i = 0; x != nullptr && y != nullptr && i < static_cast<LONG>(p.values.size()); ++i) {
    SafeArrayPutElement(x, &i, &p.arguments[static_cast<size_t>(i)]);
    SafeArrayPutElement(y, &i, &p.values[static_cast<size_t>(i)]);
  }
  VARIANT vx, vy;
  VariantInit(&vx);
  VariantInit(&vy);
  // From here the variants own the arrays. The VariantClear calls after SetTable free them, so the
  // arrays must not be destroyed separately.
  V_VT(&vx) = VT_ARRAY | VT_R8;
  V_ARRAY(&vx) = x;
  V_VT(&vy) = VT_ARRAY | VT_R8;
  V_ARRAY(&vy) = y;
  const HRESULT hr = series->SetTable(vx, vy);
  VariantClear(&vx);
  VariantClear(&vy);
  return hr;
}

// The whole injection's rate of which every one of n start points carries
// `each` exactly once it is shared among them.
double WholeRate(double each, size_t n) {
  // The product is rounded, so dividing it again may miss `each` by a last digit; the loop then
  // tries neighbouring doubles. A rate of 0.5 over 3 points gives 1.5 and needs no step. For 0.1
  // over 3 points one neighbour divides back slightly high and the next slightly low, so the steps
  // swing between them.
  const double count = static_cast<double>(n);
  double whole = each * count;
  for (int step = 0; step < 8 && whole / count != each; ++step)
    whole = std::nextafter(whole, whole / count < each ? INFINITY : -INFINITY);
  // If no neighbour divides back exactly, as with 0.1 over 3 points, the plain product is the
  // answer. With no points the quotient never equals a finite rate, so the result is 0.
  return whole / count == each ? whole : each * count;
}

std::vector<std::vector<double>> Rows(const SStudyProperty& p) {
  std::vector<std::vector<double>> rows;
  // The table flag sits in the loop condition, so a constant property yields no rows. Each row is
  // an argument followed by its value, and the two lists must match in length.
  for (size_t i = 0; p.table && i < p.values.size(); ++i) rows.push_back({p.arguments[i], p.values[i]});
  return rows;
}

// The injection's material: a liquid of its own in the host's database,
// chosen as the material chooser chooses one.
bool ChooseOwnMaterial(IPostParticleInjection* injection, const SStudyInjection& source, std::string* reason) {
  // The liquid takes the injection's id from the study file as its database id, and the same id is
  // the browser's choice and the check at the end. Both the constant and the rows are passed; the
  // rows are empty for a constant property.
  qvhost::SAddedLiquid liquid;
  liquid.id = qv::from_utf8(source.id);
  liquid.name = source.name + " particles";
  liquid.density = source.density.constant;
  liquid.specificHeat = source.specificHeat.constant;
  liquid.densityTable = Rows(source.density);
  liquid.specificHeatTable = Rows(source.specificHeat);
  qvhost::AddLiquid(liquid);
  // The choice must be in place before ChooseMaterial asks the browser, and it is cleared straight
  // after so that a later choice does not pick up this liquid.
  qvhost::set_materials_browser_choice(liquid.id, kLiquidMaterial);
  injection->ChooseMaterial();
  qvhost::clear_materials_browser_choice();
  qv::Bstr chosen;
  // Whether the material was taken is judged by reading its name back and comparing it with the
  // liquid's id, not by what ChooseMaterial returned.
  injection->get_MaterialName(chosen.out());
  if (qv::wcsicmp_qv(chosen.str(), liquid.id) != 0) {
    *reason = "the injection did not take its material";
    return false;
  }
  return true;
}

// The injection dialog's work for one injection of the study file.
bool FillInjection(IPostParticleInjection* injection, const SStudyInjection& source, std::string* reason) {
  // Refused before anything is put on the injection, so such a source leaves its name and modes
  // alone.
  if (source.fromFace) {
    *reason = "injections from a face are not available in this build";
    return false;
  }
  qv::Bstr name(qv::from_utf8(source.name));
  injection->PutName(name.get());
  injection->put_VelocityMode(source.velocityGiven ? 1 : 0);
  injection->put_TemperatureMode(source.temperatureGiven ? 1 : 0);
  // All the series are set whichever modes were chosen above, with a fixed temperature when the
  // file gives none. The chain stops at the first series that is missing, so the reason names that
  // one. The file's mass flow is per point while the injection wants the total: 0.5 with three
  // points is set as 1.5.
  bool ok = SetSeries(injection, kDiameter, source.diameter, reason) &&
            SetSeries(injection, kVelocityValue, source.relativeSpeed, reason) &&
            SetSeries(injection, kTemperature, source.temperatureGiven ? source.temperature : 293.2, reason) &&
            SetSeries(injection, kTemperatureValue, source.temperatureOffset, reason) &&
            SetSeries(injection, kMassFlowRate, WholeRate(source.massFlow, source.points.size()), reason);
  for (int16_t k = 0; ok && k < 3; ++k)
    ok = SetSeries(injection, static_cast<int16_t>(kVelocityX + k), source.velocity[static_cast<size_t>(k)], reason);
  if (!ok) return false;
  // The point list is another interface of the same injection object, so points added through it
  // belong to the injection being filled.
  qv::ComPtr<IQVPostPointPlot> points = qv::ComPtr<IUnknown>::share(injection).as<IQVPostPointPlot>();
  if (!points) {
    *reason = "the injection has no point list";
    return false;
  }
  // The list is emptied before the file's points are added, so it ends up holding exactly those
  // points, in the file's order.
  points->PutSourceMode(kStoredPoints);
  points->ClearPointItems();
  for (const std::array<double, 3>& p : source.points) {
    LONG index = 0;
    points->AddPointItem(p.data(), 0, &index);
  }
  return ChooseOwnMaterial(injection, source, reason);
}

// A face condition's values from the file's condition.
bool FillCondition(IPostParticleWallCondition* condition, const SStudyWallCondition& c, std::string* reason) {
  // A restitution or density the file does not give is not touched, so the condition keeps the
  // value it already had. The kind is put first, before the values that go with it.
  condition->put_Type(c.kind);
  if (c.normalRestitution.given && !SetSeries(condition, kNormalRestitution, c.normalRestitution.constant, reason))
    return false;
  if (c.tangentialRestitution.given &&
      !SetSeries(condition, kTangentialRestitution, c.tangentialRestitution.constant, reason))
    return false;
  return !c.wallDensity.given || SetSeries(condition, kWallDensity, c.wallDensity.constant, reason);
}

// The study's face conditions: the first condition of the file that names
// no faces is the default one; the others are added in the file's order,
// each with its faces taken from the host's selection as a user picks
// them.
bool FillConditions(IPostDoc* doc, IPostParticleStudy* study, const SStudy& source,
                    const std::function<bool(const std::string&, std::string*)>& selectFaces, std::string* reason) {
  // Turns true once the default condition has been filled, so a second condition without faces is
  // added as a new one instead of overwriting the default.
  bool defaultTaken = false;
  for (const SStudyWallCondition& c : source.wallConditions) {
    // With conditions A (faces), B (none) and C (none), A is added, B fills the default and C is
    // added without faces.
    const bool isDefault = !defaultTaken && c.faces.empty();
    qv::ComPtr<IPostParticleWallCondition> condition;
    if (isDefault) {
      // The default condition already belongs to the study, so it is filled in place and skips
      // AddFaceCondition below.
      study->GetFaceCondition(0, condition.out());
    } else {
      study->NewFaceCondition(condition.out());
    }
    if (!condition) {
      *reason = "no face condition";
      return false;
    }
    if (!FillCondition(condition.get(), c, reason)) return false;
    if (!c.faces.empty()) {
      // The faces travel through the host's selection: selectFaces replaces it and
      // TakeSelectionAsBodies reads it next, so nothing that changes the selection may come
      // between the two.
      if (!selectFaces || !selectFaces(c.faces, reason)) return false;
      doc->TakeSelectionAsBodies(condition.get());
      LONG references = 0;
      // The reference count is the proof that the faces arrived; a condition with none would
      // otherwise be added without the faces the file asked for.
      if (FAILED(condition->get_ReferenceCount(&references)) || references == 0) {
        *reason = "face condition \"" + c.name + "\": its faces were not taken";
        return false;
      }
    }
    // Added only after its values and faces are in, so a failure above leaves a half-filled new
    // condition out of the study.
    if (!isDefault) study->AddFaceCondition(condition.get());
    defaultTaken = defaultTaken || isDefault;
  }
  return true;
}

// Everything FillStudy needs beyond the document and the feature. The editor's answer holds it by
// reference, so it must outlive the run of the study command.
struct SStudyFill {
  SStudy study;
  std::function<bool(const std::string&, std::string*)> selectFaces;
  std::string name;
  // The guids of the loaded values that SelectParticleValues picked for the study file.
  std::vector<std::string> guids;
  // The guid of the loaded value named Particle Length; empty when the results have none, and
  // FillStudy then skips it.
  std::string lengthGuid;
  std::string folder;
};

// A property the file does not give leaves its series as the study made it. The first series has
// table mode 0 and so takes the constant branch in every case.
bool FillErosion(IPostParticleStudy* study, const SStudy& source) {
  const SStudyProperty* properties[] = {&source.erosionCoefficient, &source.diameterFunction, &source.angleFunction,
                                        &source.velocityExponent};
  for (size_t k = 0; k < 4; ++k) {
    const SStudyProperty& p = *properties[k];
    if (!p.given) continue;
    qv::ComPtr<IXYData> series;
    // A false answer carries no reason of its own; FillStudy supplies the text.
    if (FAILED(study->GetSeries(kErosionSeries[k].id, series.out())) || !series) return false;
    if (p.table && kErosionSeries[k].tableMode != 0) {
      series->put_Mode(kErosionSeries[k].tableMode);
      PutTable(series.get(), p);
    } else {
      series->put_Mode(0);
      series->put_Constant(p.constant);
    }
  }
  return true;
}

// The study editor's page: the study's settings from the file, then its
// injections one by one through the injection dialog.
bool FillStudy(IPostDoc* doc, IUnknown* feature, const SStudyFill& fill, std::string* reason) {
  // Runs inside the study editor's answer, while the study command is still under way. Any false
  // return ends the filling there and leaves the reason for RunOnParticleStudy to report.
  qv::ComPtr<IPostParticleStudy> study = qv::ComPtr<IUnknown>::share(feature).as<IPostParticleStudy>();
  if (!study) {
    *reason = "the editor was handed no particle study";
    return false;
  }
  const SStudy& s = fill.study;
  qv::Bstr name(qv::from_utf8(fill.name));
  study->PutName(name.get());
  study->PutUseSWGeometry(s.geometryWalls ? VARIANT_TRUE : VARIANT_FALSE);
  std::array<double, 6> domain{};
  // Read even when the file gives a region, because the default trajectory length below is worked
  // out from the document's box and not from the region.
  doc->GetDomainBox(domain.data());
  // Without a region SetBox is not called and the study keeps its own box.
  if (s.regionGiven) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 6);
    for (LONG i = 0; i < 6; ++i) SafeArrayPutElement(array, &i, &s.region[static_cast<size_t>(i)]);
    VARIANT box;
    VariantInit(&box);
    V_VT(&box) = VT_ARRAY | VT_R8;
    // The variant owns the array from here, so VariantClear frees both once SetBox has returned.
    V_ARRAY(&box) = array;
    study->SetBox(box);
    VariantClear(&box);
  }
  // A maximum length of zero or less counts as not given and is replaced by the default for the
  // domain.
  study->SetR1(s.maxLength > 0.0 ? s.maxLength : DefaultMaxLength(domain));
  study->SetR2(s.maxTime);
  study->SetN1(s.maxSteps);
  study->SetGravityOn(s.gravityGiven ? 1 : 0);
  study->SetGravity(s.gravity[0], s.gravity[1], s.gravity[2]);
  for (const std::string& guid : fill.guids) {
    study->AddB(qv::Bstr(qv::from_utf8(guid)).get());
    study->AddD(qv::Bstr(qv::from_utf8(guid)).get());
  }
  if (!fill.lengthGuid.empty()) study->SetText(qv::Bstr(qv::from_utf8(fill.lengthGuid)).get());
  study->SetV1(s.accumulation ? 1 : 0);
  study->SetV2(s.erosion ? 1 : 0);
  // The study gets an absolute path, since a relative one in the file is meant from the project
  // folder.
  if (!s.trajectoryFile.empty()) {
    study->SetFlagF(1);
    study->SetResultsFile(qv::Bstr(qv::from_utf8(Absolute(fill.folder, s.trajectoryFile))).get());
  }
  if (!FillErosion(study.get(), s)) {
    *reason = "the study has no erosion series";
    return false;
  }
  if (!FillConditions(doc, study.get(), s, fill.selectFaces, reason)) return false;
  for (const SStudyInjection& injection : s.injections) {
    // Keeps the filling's own reason beyond the callback, where it is preferred to the outcome's
    // general one.
    std::string why;
    // The answer has to be set before AddChild, which brings up the injection dialog that uses it.
    // It captures `injection` and `why` by reference, so it is valid for this turn of the loop
    // only.
    qv::host::set_post_dialogs_editor_answers(
        {kInjectionKind, [&injection, &why](IPostDoc*, IUnknown* object, std::string* r) {
           qv::ComPtr<IPostParticleInjection> item = qv::ComPtr<IUnknown>::share(object).as<IPostParticleInjection>();
           const bool filled = item && FillInjection(item.get(), injection, r);
           if (!filled) why = *r;
           return filled;
         }});
    // The name is handed over with release, where the calls above only lend their strings with
    // get.
    study->AddChild(kInjectionKind, qv::Bstr(qv::from_utf8(injection.name)).release());
    // Taken after each injection, before the next answer is set, so every outcome is matched with
    // its own injection. The first failure stops the loop.
    const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
    if (!outcome.committed || outcome.result != S_OK) {
      *reason = "injection \"" + injection.name + "\": " +
                (!outcome.opened ? std::string("the injection dialog did not open") : !why.empty() ? why : outcome.reason);
      return false;
    }
  }
  return true;
}

// --- the lines ---

int RunOnParticleStudy(IPostDoc* doc, const SParticleCalls& calls, const SLine& line, SLineReport* report,
                       std::string* reason) {
  std::map<std::string, std::string> keys;
  std::vector<std::string> words;
  // The words and the study file are checked before the module is called, so bad usage makes
  // nothing. The file is read even without a document, which is why a bad file counts as usage in
  // that case too.
  if (!ReadKeys(line, 0, {"name", "study"}, &keys, &words, reason)) return kExitUsage;
  if (keys.count("name") == 0 || keys.count("study") == 0 || keys["name"].empty()) {
    *reason = At(line) + "OnParticleStudy takes name=NAME study=FILE.json";
    return kExitUsage;
  }
  SStudyFill fill;
  fill.name = keys["name"];
  fill.folder = calls.projectFolder;
  fill.selectFaces = calls.selectFaces;
  const std::string file = Absolute(calls.projectFolder, keys["study"]);
  if (!ReadStudy(file, &fill.study, reason)) return kExitUsage;
  if (doc == nullptr || calls.onParticleStudy == nullptr || calls.onParticleStudyUpdate == nullptr) {
    *reason = At(line) + "no post document is active";
    return kExitFailed;
  }
  const std::vector<SParticleValueName> values = ParticleValues(doc, calls);
  // Needs the loaded results, because the value names in the file are matched against what the
  // document offers now.
  if (!SelectParticleValues(fill.study, values, file, &fill.guids, reason)) return kExitUsage;
  for (const SParticleValueName& v : values)
    if (v.name == "Particle Length") fill.lengthGuid = v.guid;
  // The command's update handler is asked first, and an answer of 0 fails the line before any
  // editor answer is set.
  const int answer = calls.onParticleStudyUpdate();
  if (answer == 0) {
    *reason = line.name + ": On_ParticleStudy answered 0";
    return kExitFailed;
  }
  std::string why;
  // `fill` and `why` are captured by reference, so the editor must run within this call;
  // onParticleStudy below opens it.
  qv::host::set_post_dialogs_editor_answers(
      {kStudyKind, [&fill, &why](IPostDoc* d, IUnknown* feature, std::string* r) {
         const bool filled = FillStudy(d, feature, fill, r);
         if (!filled) why = *r;
         return filled;
       }});
  calls.onParticleStudy();
  const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
  if (!outcome.committed || outcome.result != S_OK) {
    *reason = At(line) + (!outcome.opened ? std::string("the particle study editor did not open")
                          : !why.empty()  ? why
                                          : outcome.reason);
    return kExitFailed;
  }
  report->out["key"] = outcome.identifier;
  return kExitDone;
}

// Finds a study by key or display name. `key` is set even when the object cannot be had, and
// callers pass it on to the module's exports. `doc` must not be null; both callers test it first.
// A feature of another type comes back as an empty pointer.
qv::ComPtr<IPostParticleStudy> StudyNamed(IPostDoc* doc, const SParticleCalls& calls, const std::string& word,
                                          std::wstring* key) {
  *key = calls.featureKey(kStudyKind, word);
  IUnknown* object = nullptr;
  if (key->empty() || calls.featureObject == nullptr || calls.featureObject(doc, key->c_str(), &object) != 1)
    return {};
  // attach takes over the reference that featureObject handed out, so it is released with the
  // pointer.
  return qv::ComPtr<IUnknown>::attach(object).as<IPostParticleStudy>();
}

int RunInjection(IPostDoc* doc, const SParticleCalls& calls, const SLine& line, SLineReport* report,
                 std::string* reason) {
  std::map<std::string, std::string> keys;
  std::vector<std::string> words;
  if (!ReadKeys(line, 1, {"file", "mode"}, &keys, &words, reason)) return kExitUsage;
  // The mode may be left out and then counts as 0; any text but 0 or 1 is refused here, so the
  // later test for 1 is enough.
  if (keys.count("file") == 0 || (keys.count("mode") != 0 && keys["mode"] != "0" && keys["mode"] != "1")) {
    *reason = At(line) + "Injection takes \"STUDY\" file=PATH mode=0|1";
    return kExitUsage;
  }
  std::wstring studyKey;
  qv::ComPtr<IPostParticleStudy> study = doc != nullptr ? StudyNamed(doc, calls, words[0], &studyKey)
                                                        : qv::ComPtr<IPostParticleStudy>();
  if (!study) {
    *reason = At(line) + "no particle study has the key or name \"" + words[0] + "\"";
    return kExitUsage;
  }
  const std::string file = Absolute(calls.projectFolder, keys["file"]);
  const LONG mode = keys.count("mode") != 0 && keys["mode"] == "1" ? 1 : 0;
  // Filled inside the dialog's answer, since the injection gets its identifier only when the study
  // makes it. Still empty afterwards, it shows that the answer did not run.
  std::wstring id;
  qv::host::set_post_dialogs_editor_answers(
      {kInjectionKind, [&](IPostDoc*, IUnknown* object, std::string* r) {
         qv::ComPtr<IPostParticleInjection> item = qv::ComPtr<IUnknown>::share(object).as<IPostParticleInjection>();
         qv::ComPtr<IQVPostPointPlot> points = qv::ComPtr<IUnknown>::share(object).as<IQVPostPointPlot>();
         if (!item || !points) {
           *r = "the dialog was handed no injection";
           return false;
         }
         // Only the path and modes are set here; the points themselves are read further down, once
         // the injection exists in the study and can be found by its id.
         item->put_FilePath(qv::Bstr(qv::from_utf8(file)).get());
         item->put_VelocityMode(mode);
         points->PutSourceMode(kFilePoints);
         qv::Bstr text;
         item->GetIdentifier(text.out());
         id = text.str();
         return true;
       }});
  study->AddChild(kInjectionKind, nullptr);
  const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
  if (!outcome.committed || outcome.result != S_OK || id.empty()) {
    *reason = At(line) + "the injection dialog did not open";
    return kExitFailed;
  }
  report->out["key"] = qv::to_utf8(id);
  int32_t points = 0;
  // A module without the reader counts as a failed read, so the new injection is deleted again
  // instead of staying without points.
  const int32_t read = calls.readInjectionFile != nullptr
                           ? calls.readInjectionFile(doc, studyKey.c_str(), id.c_str(), &points)
                           : 1;
  if (read != 0) {
    // Nothing is kept of a file that cannot be read.
    study->DeleteChild(kInjectionKind, qv::Bstr(id).release());
    // The error_code form keeps is_regular_file from throwing. A path that is a file is blamed on
    // its format, any other on the reading.
    std::error_code error;
    *reason = At(line) + (std::filesystem::is_regular_file(file, error) ? "Wrong file format" : file + " cannot be read");
    return kExitFailed;
  }
  report->out["points"] = points;
  return kExitDone;
}

int RunInjectionExport(IPostDoc* doc, const SParticleCalls& calls, const SLine& line, SLineReport* report,
                       std::string* reason) {
  std::map<std::string, std::string> keys;
  std::vector<std::string> words;
  // No keyed words are allowed, and the usage text replaces the reason ReadKeys gave.
  if (!ReadKeys(line, 3, {}, &keys, &words, reason)) {
    *reason = At(line) + "InjectionExport takes \"STUDY\" \"INJECTION\" FILE";
    return kExitUsage;
  }
  std::wstring studyKey;
  qv::ComPtr<IPostParticleStudy> study = doc != nullptr ? StudyNamed(doc, calls, words[0], &studyKey)
                                                        : qv::ComPtr<IPostParticleStudy>();
  if (!study) {
    *reason = At(line) + "no particle study has the key or name \"" + words[0] + "\"";
    return kExitUsage;
  }
  wchar_t key[128] = {};
  // Turns the key or display name into the injection's id. A module without the export leaves the
  // id empty, which is reported like an unknown injection.
  const std::wstring id = calls.injectionKey != nullptr &&
                                  calls.injectionKey(doc, studyKey.c_str(), qv::from_utf8(words[1]).c_str(), key, 128) == 1
                              ? std::wstring(key)
                              : std::wstring();
  qv::ComPtr<IPostParticleInjection> injection;
  if (id.empty() || study->GetChild(qv::Bstr(id).release(), injection.out()) != S_OK || !injection) {
    *reason = At(line) + "the study has no injection \"" + words[1] + "\"";
    return kExitUsage;
  }
  const std::string file = Absolute(calls.projectFolder, words[2]);
  const HRESULT hr = injection->ExportTrajectories(qv::Bstr(qv::from_utf8(file)).get());
  // Recorded before the checks, so the report carries the HRESULT of a failed export as well.
  report->result = static_cast<int32_t>(hr);
  std::error_code error;
  // S_OK alone is not enough: there must also be a file at the path. Other success codes count as
  // failure.
  if (hr != S_OK || !std::filesystem::is_regular_file(file, error)) {
    *reason = At(line) + "the trajectories of \"" + words[1] + "\" were not written";
    return kExitFailed;
  }
  // The path is reported as the line wrote it, not in its absolute form.
  report->out["value"] = words[2];
  return kExitDone;
}

}  // namespace

// An OnParticleStudy line without words is not claimed, so it is left to be run as an ordinary
// command line.
bool IsParticleLine(const SLine& line) {
  return (line.kind == ELineKind::kExport && line.name == "OnParticleStudy" && !line.args.empty()) ||
         line.kind == ELineKind::kInjection || line.kind == ELineKind::kInjectionExport;
}

// Whatever is not one of the two injection kinds runs as the study command, so callers must ask
// IsParticleLine first.
int RunParticleLine(IPostDoc* doc, const SParticleCalls& calls, const SLine& line, SLineReport* report,
                    std::string* reason) {
  if (line.kind == ELineKind::kInjection) return RunInjection(doc, calls, line, report, reason);
  if (line.kind == ELineKind::kInjectionExport) return RunInjectionExport(doc, calls, line, report, reason);
  return RunOnParticleStudy(doc, calls, line, report, reason);
}

}  // namespace tevlor::post

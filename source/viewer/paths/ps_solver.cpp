// The particle-study objects (see ps_solver.h).
#include "viewer/paths/ps_solver.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/mesh/3d_brick.h"
#include "common/results/ps_data_file.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IQVProject.h"
#include "platform/export.h"
#include "platform/win/paths.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_input2.h"
#include "viewer/paths/ps_params.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/paths/w_flowpath_file.h"
#include "viewer/paths/w_flowpath_proc.h"

// Keeps the particle studies of the loaded results: a manager owns a list of study objects and
// marks one as active, and each study calculates, loads, selects from and clears its own results
// file. A calculation writes a temporary file, loads it back and then puts it in place; loading
// registers the study's values in VisParams, and clearing takes them out again. A client selects a
// study, then an injection with its columns, and only then asks for trajectories. StudyLock guards
// the loaded state and is not recursive, so methods ending in Locked expect it held, while
// ClearStudy, LoadResults and the study destructor take it themselves.
CParticleStudyManager* StudyManager = nullptr;

namespace {

// Upper-cases the letters a to z only and passes every other character through, which is enough
// for the hexadecimal digits of a GUID and does not depend on the locale.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// A GUID text without its braces, when it has them.
std::u16string_view Bare(const std::u16string& text) {
  std::u16string_view view(text);
  // 38 characters are the 36 of a bare GUID text plus two braces. Text of any other length is kept
  // whole, braces included. The view points into the argument, so it must not outlive that string.
  if (view.size() == 38 && view.front() == u'{' && view.back() == u'}') view = view.substr(1, 36);
  return view;
}

}  // namespace

// A study file gives its identifiers back in braces; a client may give
// them bare.
bool SameIdText(const std::u16string& a, const std::u16string& b) {
  // Compares as text, without parsing, so two equal strings that are no GUIDs also match. For
  // example "{ab...}" of 38 characters and "AB..." of 36 are both compared as 36 characters with
  // case folded.
  const std::u16string_view x = Bare(a), y = Bare(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (fold(x[i]) != fold(y[i])) return false;
  return true;
}

namespace {

constexpr const char* kSource = "source/viewer/paths/ps_solver";

bool parse_guid(const std::u16string& text, GUID* out) { return qv::guid_from_string(qv::from_utf16(text), *out); }

// The loaded results file in stored form, empty when none is loaded.
std::wstring loaded_results_path() {
  // Types below 2 count as no loaded results here, the same test that LoadedResultsId makes.
  if (FlowFileType < 2) return std::wstring();
  const std::string posix = load_path_posix();
  return posix.empty() ? std::wstring() : qv::to_stored_path(posix);
}

// A table index for each particle value: the catalogue row of the value's
// own GUID when that row has the value's id (several values share the id
// 199, so the id alone would name the first of them); else the first row
// of the id; -1 when the catalogue has no row of the id.
void resolve_table_indices(std::vector<SPsParamRange>* values) {
  for (SPsParamRange& v : *values) {
    // The first row of the id is the fallback; the loop below replaces it only when a row agrees
    // in both id and GUID. If rows 10 and 11 share an id and the value's key is that of row 11,
    // the index goes from 10 to 11.
    v.table_index = FindParticleValueIndex(v.id);
    if (v.table_index < 0) continue;
    for (int32_t i = 0; i < PTK_ROWS; ++i) {
      const PTK_PARAMETER* row = ParticleValueRow(i);
      GUID key;
      if (row != nullptr && row->id == v.id && qv::guid_from_string(row->guid, key) && key == v.key) {
        v.table_index = i;
        break;
      }
    }
  }
}

}  // namespace

// ---- argument ownership ----

std::u16string TakeStringArgument(BSTR text) {
  // Takes ownership of the argument: the text is copied by its stored length, so embedded zeros
  // survive, and the BSTR is freed. Callers do this ahead of their argument checks so that an
  // early return does not leak it; after the call only the copy may be used.
  std::u16string copy;
  if (text != nullptr) copy.assign(text, SysStringLen(text));
  SysFreeString(text);
  return copy;
}

// Never destroyed: the studies are released at unload, which at process
// exit runs after the static objects are gone.
std::shared_mutex& StudyLock() {
  static auto* lock = new std::shared_mutex;
  return *lock;
}

// GUID_NULL stands for no loaded results. Study files are looked up, written and checked on
// loading under this id.
GUID LoadedResultsId() {
  GUID id = GUID_NULL;
  if (FlowFileType >= 2) std::memcpy(&id, FieldResultsUuid, sizeof id);
  return id;
}

// ---- the study ----

CParticleStudySolver::CParticleStudySolver(const GUID& study_id, std::wstring study_folder)
    : id(study_id), folder(std::move(study_folder)) {}

// Takes StudyLock, so the last reference to a study must not be released by a thread that already
// holds the lock.
CParticleStudySolver::~CParticleStudySolver() {
  std::unique_lock<std::shared_mutex> lock(StudyLock());
  ClearStudyLocked();
}

void CParticleStudySolver::ClearStudy() {
  std::unique_lock<std::shared_mutex> lock(StudyLock());
  ClearStudyLocked();
}

void CParticleStudySolver::ClearStudyLocked() {
  // Comes first because the keys to remove are derived from the study, whose results are emptied a
  // few lines below.
  UnregisterStudyParameters(this, VisParams);
  // The pointer is nulled before Release runs. Clearing therefore also drops the feature, and a
  // later calculation needs SetFeature again.
  if (feature != nullptr) std::exchange(feature, nullptr)->Release();
  if (results_open) results_stream.Close();
  results_open = false;
  results.Clear();
  current = -1;
  selected_values.clear();
  selected_fields.clear();
  if (fp_stream != nullptr) std::fclose(std::exchange(fp_stream, nullptr));
  fp_run = 0;
}

SPsInjection* CParticleStudySolver::CurrentInjection() {
  // The index is -1 until an injection is selected and after every load, so callers must expect
  // null.
  if (current < 0 || static_cast<size_t>(current) >= results.injections.size()) return nullptr;
  return &results.injections[static_cast<size_t>(current)];
}

// The position is also the column number that ReadValues uses within a trajectory's block. Gives
// -1 when the key does not parse as a GUID or the study does not carry it.
int32_t CParticleStudySolver::ValuePosition(const std::u16string& key) const {
  GUID wanted;
  if (!parse_guid(key, &wanted)) return -1;
  for (size_t j = 0; j < results.values.size(); ++j)
    if (results.values[j].key == wanted) return static_cast<int32_t>(j);
  return -1;
}

// Several values can share an id, in which case this gives the first; ValuePosition tells them
// apart by GUID.
int32_t CParticleStudySolver::ValuePositionById(int32_t value_id) const {
  for (size_t j = 0; j < results.values.size(); ++j)
    if (results.values[j].id == value_id) return static_cast<int32_t>(j);
  return -1;
}

bool CParticleStudySolver::ReadColumn(int64_t offset, int32_t rows, double* out) const {
  // A trajectory without points succeeds even when no file is open, and leaves the output
  // untouched.
  if (rows == 0) return true;
  return results_open && ReadTrajectoryColumn(&results_stream, offset, rows, out);
}

// A flag is 0 or 1: any other byte is a damaged file.
bool CParticleStudySolver::ReadFlags(int64_t offset, int32_t rows, uint8_t* out) const {
  if (rows == 0) return true;
  // A negative offset means that no flags are stored for the trajectory; every point then counts
  // as flagged 1.
  if (offset < 0) {
    std::memset(out, 1, size_t(rows));
    return true;
  }
  return results_open && ReadTrajectoryFlags(&results_stream, offset, rows, out) &&
         std::all_of(out, out + rows, [](uint8_t flag) { return flag <= 1; });
}

bool CParticleStudySolver::ReadValues(const SPsTrajectory& trajectory, int32_t position, double* out) const {
  const int32_t rows = trajectory.point_count;
  if (position < 0 || size_t(position) >= results.values.size() || rows < 0) return false;
  // Each value is a whole column of 8-byte doubles, one column after the other. With 100 points,
  // position 2 starts 2 * 100 * 8 = 1600 bytes after values_offset. The product is formed in 64
  // bits so that long trajectories do not overflow it.
  if (!ReadColumn(trajectory.values_offset + int64_t(position) * rows * 8, rows, out)) return false;
  const SPsParamRange& range = results.values[size_t(position)];
  // A value whose range is marked empty saw no numbers, so it can only agree with a trajectory of
  // no points. Otherwise a number outside the recorded range fails the read, although the output
  // has already been filled by then.
  if (range.empty) return rows == 0;
  return std::none_of(out, out + rows, [&range](double v) { return v < range.min || v > range.max; });
}

HRESULT CParticleStudySolver::SetFeature(IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  std::unique_lock<std::shared_mutex> lock(StudyLock());
  ClearStudyLocked();
  IParticleStudyFeature* bound = nullptr;
  // The reference from QueryInterface is kept in the feature field until the study is cleared. An
  // object without the interface still gives S_OK but leaves the feature null, and Calculate then
  // answers S_FALSE.
  if (FAILED(object->QueryInterface(IID_IParticleStudyFeature, reinterpret_cast<void**>(&bound)))) bound = nullptr;
  feature = bound;
  return S_OK;
}

HRESULT CParticleStudySolver::Calculate() {
  try {
    std::unique_lock<std::shared_mutex> lock(StudyLock());
    // The lock is held exclusively for the whole run, so readers of any study wait until the
    // calculation has finished.
    return CalculateLocked() == 0 ? S_OK : S_FALSE;
  } catch (...) {
    slv_printf("%s(%d) Error in saving FP file\n", kSource, __LINE__);
    return S_FALSE;
  }
}

// Writes the study into a new temporary file in the study folder, loads
// it back and only then gives it its place (over the study's previous file
// for these results, when there is one): a failed calculation leaves the
// previous results as they were.
int32_t CParticleStudySolver::CalculateLocked() {
  // The folder is taken again from the manager, since the project or the loaded results may have
  // changed after the study was added. When the manager is not valid, the study keeps the folder
  // it had.
  if (StudyManager != nullptr) {
    StudyManager->UpdateStudyFolder();
    if (StudyManager->valid) folder = StudyManager->folder;
  }
  // A calculation names its file after the feature: without one there is
  // nothing to calculate.
  if (feature == nullptr) return 1;
  std::error_code error;
  if (folder.empty()) {
    valid = 0;
  } else {
    const std::filesystem::path where = qv::to_posix_path(folder);
    // create_directories also returns false when the folder already exists, hence the is_directory
    // test in front; after it, false means failure.
    if (!std::filesystem::is_directory(where, error) &&
        (!std::filesystem::create_directories(where, error) || error))
      valid = 0;
  }
  if (!valid) return 1;
  // The name is fetched now because ClearStudyLocked releases the feature before the file gets its
  // final name.
  qv::Bstr name;
  if (FAILED(feature->GetName(name.out()))) name.reset();
  const std::wstring feature_name = name.str();
  const GUID results_id = LoadedResultsId();
  CFldFile file;
  std::wstring temp, previous;
  if (!CreateStudyFile(results_id, &file, &temp, &previous)) return 1;
  results.Clear();
  results.results_id = results_id;
  results.study_id = id;
  // The order of writing is the layout of the file: format code and identity, then what the run
  // writes through write_stream, then the tail describing the results. The stream pointer is set
  // only around the run, as the file object is local to this function.
  bool ok = WritePsFormatCode(&file) && WritePsIdentity(&file, results_id, id);
  if (ok) {
    write_stream = &file;
    ok = RunParticleStudy(this) == 1;
    write_stream = nullptr;
  }
  if (ok) {
    for (SPsInjection& injection : results.injections) FreshInjectionKeys(&injection);
    ok = WritePsTail(&file, results, nFw_total);
  }
  // Close stands on the left of && so that it runs even after a failed write; a failing close
  // makes the calculation fail too.
  ok = file.Close() == 0 && ok;
  if (!ok) slv_printf("%s(%d) Error in saving FP file\n", kSource, __LINE__);
  // Drops what the run left in memory, so that the study's state comes from the file read back
  // below, and closes any stream still open on earlier results before their file is replaced.
  ClearStudyLocked();
  if (!ok) {
    DiscardStudyFile(temp);
    return 1;
  }
  if (LoadFileLocked(temp) != 0) {
    // Clearing closes the results stream, which has to happen before the temporary file is
    // discarded.
    ClearStudyLocked();
    DiscardStudyFile(temp);
    return 1;
  }
  std::wstring placed;
  if (!PlaceStudyFile(temp, folder, feature_name, loaded_results_path(), previous, &placed)) {
    slv_printf("%s(%d) Error in saving FP file\n", kSource, __LINE__);
    ClearStudyLocked();
    DiscardStudyFile(temp);
    return 1;
  }
  // Loading went through the temporary name; from here on the path names the file in its final
  // place.
  results_path = placed;
  return 0;
}

// The file a calculation writes: a new temporary file in the study folder,
// created exclusively, never a name that exists. The study's file for
// these results (`previous`, empty when none) is replaced only once the new
// one has loaded back; its name is given then (PlaceStudyFile).
bool CParticleStudySolver::CreateStudyFile(const GUID& results_id, CFldFile* file, std::wstring* temp,
                                           std::wstring* previous) {
  *previous = FindStudyFile(folder, results_id, id);
  return OpenStudyTempFile(folder, file, temp);
}

HRESULT CParticleStudySolver::LoadResults() {
  try {
    std::unique_lock<std::shared_mutex> lock(StudyLock());
    return LoadResultsLocked() == 0 ? S_OK : S_FALSE;
  } catch (...) {
    slv_printf("Error in CParticleStudySolver::LoadResults() %s(%d)\n", kSource, __LINE__);
    return S_FALSE;
  }
}

int32_t CParticleStudySolver::LoadResultsLocked() {
  results_path.clear();
  if (folder.empty()) return 1;
  // The file is sought by the loaded results and this study together, so the same study can have a
  // separate file for each set of results.
  const std::wstring path = FindStudyFile(folder, LoadedResultsId(), id);
  if (path.empty()) return 1;
  results_path = path;
  return LoadFileLocked(path);
}

int32_t CParticleStudySolver::LoadFileLocked(const std::wstring& path) {
  // The old keys are removed while the results still describe them; ReadStudyResults overwrites
  // that description.
  if (results_open) {
    UnregisterStudyParameters(this, VisParams);
    results_stream.Close();
    results_open = false;
  }
  if (results_stream.Open(path.c_str(), L"rb") != 1) return 1;
  SPsLoadContext context;
  context.results_id = LoadedResultsId();
  context.study_id = id;
  context.wall_faces = nFw_total;
  // The field keeps no separate count for version-1 wall data: those
  // arrays are read at the field's own count of wall faces.
  context.older_wall_faces = nFw_total;
  // The reader can look up a row by id only; resolve_table_indices refines the answer by GUID once
  // the values are read.
  context.table_index = [](int32_t value_id) { return FindParticleValueIndex(value_id); };
  const SPsReadStatus status = ReadStudyResults(&results_stream, context, &results);
  if (!status.ok) {
    slv_printf("Error in CParticleStudySolver::LoadResults() %s(%d)\n", status.module, status.line);
    results_stream.Close();
    return 1;
  }
  // Must follow the read and precede the registration, so that parameters are registered from
  // values with their final table index. results_open is set only after a good read, so a failed
  // load leaves the study without an open file.
  resolve_table_indices(&results.values);
  results_open = true;
  current = -1;
  RegisterStudyParameters(this, VisParams);
  return 0;
}

HRESULT CParticleStudySolver::SelectInjection(BSTR injection, IUnknown* keys) {
  if (injection == nullptr) return E_POINTER;
  const std::u16string wanted = TakeStringArgument(injection);
  CKeyListArgument list(keys);
  std::unique_lock<std::shared_mutex> lock(StudyLock());
  return SelectInjectionLocked(wanted, &list);
}

// Makes an injection current and sorts the requested keys into particle values, read from the
// study's file, and fields, evaluated along the path. An unknown injection gives S_FALSE and
// leaves both the earlier selection and the key list alone. A null list, or one without the
// string-list interface, selects the injection with no columns.
HRESULT CParticleStudySolver::SelectInjectionLocked(const std::u16string& wanted, CKeyListArgument* keys) {
  int32_t found = -1;
  for (size_t i = 0; i < results.injections.size() && found < 0; ++i)
    if (SameIdText(results.injections[i].id, wanted)) found = static_cast<int32_t>(i);
  if (found < 0) return S_FALSE;
  keys->Adopt();
  current = found;
  selected_values.clear();
  selected_fields.clear();
  if (keys->get() == nullptr) return S_OK;
  IStringList* list = nullptr;
  if (FAILED(keys->get()->QueryInterface(IID_IStringList, reinterpret_cast<void**>(&list))) || list == nullptr)
    return S_OK;
  const qv::ComPtr<IStringList> held = qv::ComPtr<IStringList>::attach(list);
  int32_t count = 0;
  if (FAILED(list->GetCount(&count))) count = 0;
  // The list counts its items from 1. Items that cannot be read or are empty are passed over.
  for (int32_t i = 1; i <= count; ++i) {
    VARIANT index{};
    index.vt = VT_I4;
    index.lVal = i;
    qv::Bstr item;
    if (FAILED(list->GetItem(index, item.out())) || item.length() == 0) continue;
    const std::u16string key(item.get(), item.length());
    const int32_t j = ValuePosition(key);
    // A carried value also needs a catalogue row: with table_index 4 the key becomes a value
    // column, with -1 it goes on to the parameter lookup below.
    if (j >= 0 && results.values[size_t(j)].table_index >= 0) {
      selected_values.push_back(key);
      continue;
    }
    CVisualizationParameter* p = VisParams != nullptr ? VisParams->Lookup(qv::from_utf16(key), false) : nullptr;
    // Parameters flagged as particle values are kept out, because they cannot be evaluated as a
    // flow field at a point. Keys that fit neither list are dropped without an error.
    if (p != nullptr && p->m_flags[VF_PARTICLE] == 0) selected_fields.push_back(key);
  }
  return S_OK;
}

HRESULT CParticleStudySolver::GetTrajectory(int32_t index, PS_TRAJECTORY_TABLE** table) {
  if (table == nullptr) return E_POINTER;
  *table = nullptr;
  try {
    // Building the table only reads the study, so a shared lock is enough. The caller owns the
    // table and hands it back through FreeTrajectory, which deletes it in the module that
    // allocated it.
    std::shared_lock<std::shared_mutex> lock(StudyLock());
    SPsInjection* injection = CurrentInjection();
    if (injection == nullptr || index < 0 || static_cast<size_t>(index) >= injection->trajectories.size())
      return S_FALSE;
    *table = BuildTrajectoryTable(this, injection->trajectories[static_cast<size_t>(index)]);
    return *table != nullptr ? S_OK : E_OUTOFMEMORY;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CParticleStudySolver::FreeTrajectory(PS_TRAJECTORY_TABLE* table) {
  delete table;
  return S_OK;
}

HRESULT CParticleStudySolver::HasResults(int16_t* loaded) {
  if (loaded == nullptr) return E_POINTER;
  *loaded = results_open ? 1 : 0;
  return S_OK;
}

HRESULT CParticleStudySolver::HasInjection(BSTR injection, int16_t* found) {
  const bool given = injection != nullptr;
  const std::u16string wanted = TakeStringArgument(injection);
  if (!given || found == nullptr) return E_POINTER;
  *found = 0;
  for (const SPsInjection& i : results.injections)
    if (SameIdText(i.id, wanted)) *found = 1;
  return S_OK;
}

HRESULT CParticleStudySolver::SaveFPFile(BSTR injection, BSTR path, IUnknown* keys) {
  const bool given = injection != nullptr && path != nullptr;
  // Both strings are taken before the check, so each is freed even when the other is null.
  const std::u16string wanted = TakeStringArgument(injection);
  const std::u16string target = TakeStringArgument(path);
  if (!given) return E_POINTER;
  CKeyListArgument list(keys);
  try {
    std::unique_lock<std::shared_mutex> lock(StudyLock());
    // Saving goes through the normal selection, so afterwards this injection and these columns
    // remain the study's current ones.
    const HRESULT selected = SelectInjectionLocked(wanted, &list);
    if (selected != S_OK) return selected;
    return SaveStudyFpFile(this, qv::from_utf16(target)) == 1 ? S_OK : S_FALSE;
  } catch (...) {
    // An exception can leave the output file open; it is closed here and the pointer nulled so
    // that ClearStudyLocked does not close it a second time.
    if (fp_stream != nullptr) std::fclose(std::exchange(fp_stream, nullptr));
    return S_FALSE;
  }
}

HRESULT CParticleStudySolver::HasParameter(BSTR key, int16_t* carried) {
  if (carried == nullptr) return E_POINTER;
  const std::u16string text = key != nullptr ? std::u16string(key, SysStringLen(key)) : std::u16string();
  *carried = ValuePosition(text) >= 0 ? 1 : 0;
  return S_OK;
}

HRESULT CParticleStudySolver::GetTrajectoryCount(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  const SPsInjection* injection = CurrentInjection();
  // Until an injection is selected the answer is S_FALSE with a count of 0.
  if (injection == nullptr) return S_FALSE;
  *count = static_cast<int32_t>(injection->trajectories.size());
  return S_OK;
}

// ---- the manager ----

CParticleStudyManager::CParticleStudyManager() = default;

CParticleStudyManager::~CParticleStudyManager() {
  // The active pointer is borrowed from the list and holds no reference of its own, so it is only
  // nulled; the list's references are the ones released.
  active = nullptr;
  for (CParticleStudySolver* s : studies) s->Release();
  studies.clear();
}

// Derives the folder from the project when there is one and otherwise from the loaded results.
// With neither, the previous folder stays. A project that cannot name its folder makes the manager
// invalid, and the methods that change the list then answer S_FALSE.
void CParticleStudyManager::UpdateStudyFolder() {
  if (FieldProject != nullptr) {
    std::wstring project;
    if (FAILED(FieldProject->GetProjectFolder(&project)) || project.empty()) {
      valid = 0;
      return;
    }
    folder = StudyFolderOf(project, loaded_results_path());
    return;
  }
  // Without a project the folder goes beside the loaded results, never
  // into whatever folder the host happens to run in.
  const std::wstring results_path = loaded_results_path();
  if (!results_path.empty()) folder = StudyFolderOf(std::wstring_view(), results_path);
}

// The result is borrowed; a caller that hands it out adds a reference, as SelectStudy does.
CParticleStudySolver* CParticleStudyManager::Find(const std::u16string& id_text) const {
  GUID wanted;
  if (!parse_guid(id_text, &wanted)) return nullptr;
  for (CParticleStudySolver* s : studies)
    if (s->id == wanted) return s;
  return nullptr;
}

HRESULT CParticleStudyManager::SelectStudy(BSTR id_text, IUnknown** study) {
  const bool given = id_text != nullptr;
  const std::u16string wanted = TakeStringArgument(id_text);
  if (!given || study == nullptr) return E_POINTER;
  if (!valid) return S_FALSE;
  CParticleStudySolver* s = Find(wanted);
  if (s == nullptr) return S_FALSE;
  // This reference belongs to the client. It is handed over before loading, so the client has the
  // study, and must release it, even when the answer is S_FALSE because no results file was found.
  s->AddRef();
  *study = static_cast<IParticleStudy*>(s);
  // Selecting the active study again does not reload it, so its current injection and columns
  // stay.
  if (active == s) return S_OK;
  // ClearStudy takes StudyLock itself, so it has to run outside the block below; calling it with
  // the lock held would deadlock. The same goes for LoadResults at the end.
  if (active != nullptr) active->ClearStudy();
  {
    std::unique_lock<std::shared_mutex> lock(StudyLock());
    active = s;
  }
  return s->LoadResults();
}

HRESULT CParticleStudyManager::AddStudy(BSTR id_text) {
  const bool given = id_text != nullptr;
  const std::u16string wanted = TakeStringArgument(id_text);
  if (!given) return E_POINTER;
  if (!valid) return S_FALSE;
  // Adding a study twice succeeds and keeps the existing object with whatever it has loaded.
  if (Find(wanted) != nullptr) return S_OK;
  GUID study_id;
  if (!parse_guid(wanted, &study_id)) return E_INVALIDARG;
  UpdateStudyFolder();
  if (!valid) return S_FALSE;
  // The new object's reference belongs to the list; RemoveStudy or the manager's destructor
  // releases it.
  studies.push_back(new CParticleStudySolver(study_id, folder));
  return S_OK;
}

HRESULT CParticleStudyManager::RemoveStudy(BSTR id_text) {
  const bool given = id_text != nullptr;
  const std::u16string wanted = TakeStringArgument(id_text);
  if (!given) return E_POINTER;
  if (!valid) return S_FALSE;
  CParticleStudySolver* s = Find(wanted);
  if (s == nullptr) return S_OK;
  // The study is cleared before the lock is taken, because ClearStudy locks too. The lock ends
  // with this block, ahead of Release, which may run the study's destructor and lock once more.
  if (active == s) {
    s->ClearStudy();
    std::unique_lock<std::shared_mutex> lock(StudyLock());
    active = nullptr;
  }
  std::erase(studies, s);
  s->Release();
  return S_OK;
}

HRESULT CParticleStudyManager::PurgeStudyFiles() {
  UpdateStudyFolder();
  if (!valid) return S_FALSE;
  // Without a folder there is nothing to purge, which counts as success.
  if (folder.empty()) return S_OK;
  try {
    std::vector<GUID> study_ids;
    for (const CParticleStudySolver* s : studies) study_ids.push_back(s->id);
    PurgeStudyFolder(folder, CollectResultsIds(folder), study_ids);
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}

bool create_particle_study_manager() {
  if (StudyManager == nullptr) {
    StudyManager = new CParticleStudyManager;
    // Runs only when the manager is really created; a repeated call changes nothing and still
    // returns true.
    ResetWallConditions();
  }
  return true;
}

void release_particle_study_manager() {
  // The global is nulled before Release, so ActiveStudy already answers null while the studies are
  // being torn down. A client holding its own reference keeps the manager alive beyond this.
  if (StudyManager != nullptr) std::exchange(StudyManager, nullptr)->Release();
}

// The pointer is borrowed and may be null; hold StudyLock while using it, since selecting or
// removing a study changes it under that lock.
CParticleStudySolver* ActiveStudy() { return StudyManager != nullptr ? StudyManager->active : nullptr; }

QV_EXPORT int32_t GetParticleStudyManager(IUnknown** manager) {
  if (manager == nullptr) return 0;
  *manager = nullptr;
  if (StudyManager == nullptr) return 0;
  // The caller receives its own reference and must release it. The return value is 1 or 0, not an
  // HRESULT, so S_OK tests do not apply.
  StudyManager->AddRef();
  *manager = static_cast<IParticleStudyManager*>(StudyManager);
  return 1;
}

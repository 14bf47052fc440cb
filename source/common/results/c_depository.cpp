// The results depository (see c_depository.h).
#include "common/results/c_depository.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/c_face_aver.h"
#include "common/results/b_io_2005.h"
#include "common/results/interpolator2.h"
#include "common/runtime/c_threads.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IQVProject.h"
#include "platform/win/clock.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/qv_rand.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace {

constexpr int16_t kDepositFormatCode = 2;
constexpr char kDepositTag[4] = {'D', 'e', 'p', 's'};
// The block of a mesh or results file that holds its two identifiers.
constexpr int32_t kIdentityBlock = 123;
// Names drawn for a new file before the store gives up.
constexpr int kNameAttempts = 64;

// A block file that is closed when it goes out of scope.
struct SScopedFile {
  CFldFile file;
  SScopedFile() = default;
  SScopedFile(const SScopedFile&) = delete;
  SScopedFile& operator=(const SScopedFile&) = delete;
  ~SScopedFile() {
    if (file.file != nullptr) file.Close();
  }
};

// The neighbour lists and the simple interpolator are module state of the
// mesh core and the interpolator; their functions need no argument.
int build_neighbours(SDepositKey*) { return CBrickNeighbours::Build(); }
int write_neighbours(CFldFile* file, SDepositKey*) { return CBrickNeighbours::Write(file); }
int read_neighbours(CFldFile* file, SDepositKey*) { return CBrickNeighbours::Read(file); }
void free_neighbours(SDepositKey*) { CBrickNeighbours::Free(); }
int build_simple_interpolator(SDepositKey*) { return InitSimpleInterpolator(nullptr); }
int write_simple_interpolator(CFldFile* file, SDepositKey*) { return WriteSimpleInterpolator(file); }
int read_simple_interpolator(CFldFile* file, SDepositKey*) { return ReadSimpleInterpolator(file); }
void free_simple_interpolator(SDepositKey*) { FreeSimpleInterpolator(); }

// The depository of the run, which loads the neighbourhood lists.
// The depository that serves the neighbour lists' first fetch, published
// to the worker threads that read it.
std::atomic<CDepository*> active_depository{nullptr};
int load_neighbours() {
  CDepository* depository = active_depository.load(std::memory_order_acquire);
  return depository != nullptr ? depository->GetResult(8, nullptr) : 0;
}

// kind, compute, write, read, clear, accept, suffix, tied to the mesh, version
// The wall items (kinds 3 and 6) are registered by the results library,
// whose modules build them.
const SDepositKind kDepositKinds[] = {
    {7, build_simple_interpolator, write_simple_interpolator, read_simple_interpolator, free_simple_interpolator,
     nullptr, L".simpl_int", 1, 1},
    {8, build_neighbours, write_neighbours, read_neighbours, free_neighbours, nullptr, L".nb_bricks", 1, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

// Rows that libraries add for kinds of their own. Heap-held, not a static
// object: a library's detach may still request kinds after the process has
// destroyed its static objects, and releases them last
// (ForgetRegisteredDepositKinds).
std::vector<const SDepositKind*>* RegisteredKinds = nullptr;
std::vector<const SDepositKind*>& registered_kinds() {
  if (RegisteredKinds == nullptr) RegisteredKinds = new std::vector<const SDepositKind*>;
  return *RegisteredKinds;
}

template <class T>
bool put(CFldFile* f, const T& value) {
  return f->chr_write(&value, sizeof value) == int(sizeof value);
}

template <class T>
bool take(CFldFile* f, T* value) {
  return f->raw_read(value, sizeof *value) == int(sizeof *value);
}

bool ends_with_ignoring_case(const std::wstring& name, std::wstring_view suffix) {
  return name.size() >= suffix.size() && qv::wcsicmp_qv(std::wstring_view(name).substr(name.size() - suffix.size()), suffix) == 0;
}

// Identifiers compare as lower-case text.
std::wstring identifier_text(const uint8_t id[16]) {
  GUID guid;
  std::memcpy(&guid, id, sizeof guid);
  return qv::uuid_to_text(guid);
}

const uint8_t* current_identifier(const SDepositKind& row) {
  return row.tiedToMesh ? mesh_identity : solution_identity;
}

// The identifiers, as text, of every mesh and results file of a folder.
std::set<std::wstring> project_identifiers(const std::wstring& projectFolder) {
  std::set<std::wstring> ids;
  for (const std::wstring& name : qv::find_files(projectFolder, L"*", qv::FindKind::files)) {
    if (!ends_with_ignoring_case(name, L".cpt") && !ends_with_ignoring_case(name, L".fld")) continue;
    const std::wstring path = projectFolder + L"\\" + name;
    int32_t version = 0, swap = 0, mode = 0;
    if (!check_fld_format(path.c_str(), &version, &swap, &mode)) continue;
    SScopedFile scoped;
    CFldFile& file = scoped.file;
    uint8_t pair[32];
    int32_t head[2];
    if (file.Open(path.c_str(), L"rb") != 1 || file.ReadFormatCode() == 0 || !file.FindBlock(kIdentityBlock) ||
        file.raw_read(head, 8) != 8 || file.raw_read(pair, 32) != 32)
      continue;
    ids.insert(identifier_text(pair));
    ids.insert(identifier_text(pair + 16));
  }
  return ids;
}

}  // namespace

/* ============================ header ============================ */

bool WriteDepositHeader(CFldFile* f, const SDepositHeader& h) {
  bool ok = put(f, kDepositFormatCode) && f->chr_write(kDepositTag, 4) == 4 && put(f, h.kind) &&
            f->chr_write(h.identifier, 16) == 16 && put(f, h.extension);
  if (!ok || h.extension == 0) return ok;
  const int32_t n = static_cast<int32_t>(h.extText.size());
  return f->chr_write(h.extIdentifier, 16) == 16 && put(f, h.extNumber) && put(f, n) &&
         (n == 0 || f->chr_write(h.extText.data(), n) == n);
}

bool ReadDepositHeader(CFldFile* f, SDepositHeader* h) {
  int16_t code = 0;
  char tag[4];
  if (!take(f, &code) || code != kDepositFormatCode || f->raw_read(tag, 4) != 4 ||
      std::memcmp(tag, kDepositTag, 4) != 0)
    return false;
  if (!take(f, &h->kind) || f->raw_read(h->identifier, 16) != 16 || !take(f, &h->extension)) return false;
  if (h->extension == 0) return true;
  int32_t n = 0;
  if (f->raw_read(h->extIdentifier, 16) != 16 || !take(f, &h->extNumber) || !take(f, &n)) return false;
  if (n < 0 || n > kDepositTextLimit) return false;
  h->extText.assign(size_t(n), '\0');
  return n == 0 || f->raw_read(h->extText.data(), n) == n;
}

const SDepositKind* FindDepositKind(int32_t kind) {
  // A common row whose handlers no module bound gives way to a registered one.
  for (const SDepositKind& row : kDepositKinds) {
    if (row.kind == -1) break;
    if (row.kind == kind && row.compute != nullptr) return &row;
  }
  for (const SDepositKind* row : registered_kinds())
    if (row->kind == kind && row->compute != nullptr) return row;
  return nullptr;
}

bool ReopenDepositFile(CFldFile* file, const std::wstring& path, int32_t kind, int64_t offset) {
  const SDepositKind* row = FindDepositKind(kind);
  if (row == nullptr || row->accept != nullptr || offset <= 0 || file->Open(path.c_str(), L"rb") != 1) return false;
  SDepositHeader header;
  int16_t version = 0;
  const bool same = ReadDepositHeader(file, &header) && header.kind == kind &&
                    std::memcmp(header.identifier, current_identifier(*row), 16) == 0 && take(file, &version) &&
                    version == row->version && std::ftell(file->file) <= offset &&
                    fseeko(file->file, static_cast<off_t>(offset), SEEK_SET) == 0;
  if (!same) file->Close();
  return same;
}

void ForgetRegisteredDepositKinds() {
  delete RegisteredKinds;
  RegisteredKinds = nullptr;
}

void RegisterDepositKinds(const SDepositKind* rows) {
  for (; rows != nullptr && rows->kind != -1; ++rows)
    if (FindDepositKind(rows->kind) == nullptr) registered_kinds().push_back(rows);
}

/* ============================ the depository ============================ */

CDepository::CDepository(IQVProject* project) {
  qv_srand(static_cast<uint32_t>(std::time(nullptr)));
  std::wstring base = L".";
  bool found = true;
  if (project != nullptr) found = SUCCEEDED(project->GetProjectFolder(&base)) && !base.empty();
  folder = base + L"\\$results_tmp";
  on = found && (qv::folder_exists(folder) || qv::create_folder(folder)) ? 1 : 0;
  if (std::getenv("QV_TEST_DEPOSITORY") != nullptr) on = 0;
  if (on) Clean();
  active_depository.store(this, std::memory_order_release);
  CBrickNeighbours::SetLoader(load_neighbours);
}

CDepository::~CDepository() {
  CDepository* self = this;
  if (!active_depository.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) return;
  CBrickNeighbours::SetLoader(nullptr);
}

void CDepository::Clean() {
  const std::set<std::wstring> ids = project_identifiers(qv::path_folder(folder));
  for (const std::wstring& name : qv::find_files(folder, L"*")) {
    const std::wstring path = folder + L"\\" + name;
    bool keep = false;
    {
      SScopedFile scoped;
      SDepositHeader header;
      keep = scoped.file.Open(path.c_str(), L"rb") == 1 && ReadDepositHeader(&scoped.file, &header) &&
             ids.count(identifier_text(header.identifier)) != 0;
    }
    if (!keep) qv::delete_file(path);
  }
}

int CDepository::Load(const SDepositKind& row, SDepositKey* key, bool checkOnly) {
  for (const std::wstring& name : qv::find_files(folder, std::wstring(L"*") + row.suffix, qv::FindKind::files)) {
    const std::wstring path = folder + L"\\" + name;
    SScopedFile scoped;
    CFldFile& file = scoped.file;
    SDepositHeader header;
    if (file.Open(path.c_str(), L"rb") != 1 || !ReadDepositHeader(&file, &header) || header.kind != row.kind ||
        std::memcmp(header.identifier, current_identifier(row), 16) != 0 ||
        (row.accept != nullptr && !row.accept(header, *key)))
      continue;
    int16_t version = 0;
    const bool current = take(&file, &version) && version == row.version;
    key->path = path;
    const int read = !current ? 0 : checkOnly ? 1 : row.read(&file, key);
    key->path.clear();
    file.Close();  // before a delete
    // Only a file known to be unusable goes: a read that could not be
    // served now (read < 0) leaves it for a later request.
    if (read == 0) qv::delete_file(path);
    return read == 1 ? 1 : 0;
  }
  return 0;
}

std::wstring CDepository::NewFileName(const SDepositKind& row) const {
  wchar_t number[16];
  std::swprintf(number, 16, L"%05d", qv_rand());
  return folder + L"\\" + number + row.suffix;
}

int CDepository::Store(const SDepositKind& row, SDepositKey* key) {
  SDepositHeader header;
  header.kind = row.kind;
  std::memcpy(header.identifier, current_identifier(row), 16);
  header.extension = key->extension;
  std::memcpy(header.extIdentifier, key->extIdentifier, 16);
  header.extNumber = key->extNumber;
  header.extText = key->extText.substr(0, kDepositTextLimit);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::wstring path = NewFileName(row);
    CFldFile file;
    if (file.Open(path.c_str(), L"wbx") != 1) {
      if (qv::file_exists(path)) continue;  // drawn before: draw again
      return 0;
    }
    const bool ok = WriteDepositHeader(&file, header) && put(&file, row.version) && row.write(&file, key) == 1;
    const bool closed = file.Close() == 0;
    if (ok && closed) return 1;
    qv::delete_file(path);
    return 0;
  }
  return 0;
}

bool CDepository::Keyed(const SDepositKind& row) const {
  static const uint8_t nil[16] = {};
  return std::memcmp(current_identifier(row), nil, 16) != 0;
}

namespace {

SDepositKey fresh_key(int32_t kind, void* argument) {
  SDepositKey key;
  key.kind = kind;
  key.argument = argument;
  return key;
}

}  // namespace

int CDepository::GetResult(int32_t kind, void* argument) {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  const SDepositKind* row = FindDepositKind(kind);
  if (row == nullptr) return 0;
  SDepositKey key = fresh_key(kind, argument);
  row->clear(&key);
  const bool keyed = on && Keyed(*row);
  if (keyed && Load(*row, &key, false) == 1) return 1;
  row->clear(&key);
  if (row->compute(&key) != 1) {
    row->clear(&key);
    return 0;
  }
  if (keyed) Store(*row, &key);
  return 1;
}

int CDepository::EnsureStored(int32_t kind, void* argument) {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  const SDepositKind* row = FindDepositKind(kind);
  if (row == nullptr) return 0;
  if (!Keyed(*row)) return 0;  // nothing may be stored under a nil identifier
  SDepositKey key = fresh_key(kind, argument);
  if (on && Load(*row, &key, true) == 1) return 1;
  if (row->compute(&key) != 1) {
    row->clear(&key);
    return 0;
  }
  const int stored = Store(*row, &key);
  row->clear(&key);
  return stored;
}

int CDepository::StoreAgain(int32_t kind) {
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  const SDepositKind* row = FindDepositKind(kind);
  if (row == nullptr || !on || !Keyed(*row)) return 0;
  SDepositKey key = fresh_key(kind, nullptr);
  return Store(*row, &key);
}

void CDepository::Clear(int32_t kind) {
  const SDepositKind* row = FindDepositKind(kind);
  SDepositKey key = fresh_key(kind, nullptr);
  if (row != nullptr) row->clear(&key);
}

namespace {
postprocessor_data_builder bound_postprocessor = nullptr;

// The builder's outcome, 0 when the library is not bound.
int32_t build_postprocessor_data(void** parameters) {
  *parameters = nullptr;
  return bound_postprocessor != nullptr ? bound_postprocessor(parameters) : 0;
}
}  // namespace

void depository_bind_postprocessor(postprocessor_data_builder builder) { bound_postprocessor = builder; }

namespace {

// Stores the brick neighbour lists on a thread of its own while the caller
// goes on; they depend on the mesh alone, which the viewer library's work
// meanwhile only reads. Without a second thread they are stored at Finish.
class CNeighboursStoredAside {
 public:
  explicit CNeighboursStoredAside(CDepository* depository) : m_depository(depository) {
    if (m_depository == nullptr || solver_threads() <= 1) return;
    try {
      m_thread = std::thread([this] {
        try {
          m_depository->EnsureStored(8, nullptr);
          m_stored = true;
        } catch (...) {
          // Not stored: Finish stores them on the caller's thread, where
          // a failure reaches the caller as it always did.
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: stored at Finish.
    }
  }
  CNeighboursStoredAside(const CNeighboursStoredAside&) = delete;
  CNeighboursStoredAside& operator=(const CNeighboursStoredAside&) = delete;
  ~CNeighboursStoredAside() { Join(); }

  // Waits for the thread; from here on the depository is the caller's alone.
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  // The lists stored, unless the thread did it (call after Join).
  void Finish() {
    if (!m_stored) m_depository->EnsureStored(8, nullptr);
  }

 private:
  CDepository* m_depository;
  std::thread m_thread;
  bool m_stored = false;  // by the thread, read after the join
};

}  // namespace

void create_postprocesor_data() {
  if (run_mode_flag != 0) return;
  const int64_t started = qv::clock_ms();
  const bool with_flow = no_flow_flag == 0;
  if (with_flow) SwapFaceAveraged(1);
  CDepository* depository = active_depository.load(std::memory_order_acquire);
  CNeighboursStoredAside neighbours(depository);
  void* parameters = nullptr;
  const int32_t built = build_postprocessor_data(&parameters);
  neighbours.Join();
  if (with_flow) SwapFaceAveraged(0);
  if (built != 1) slv_printf("ERROR in create_postprocesor_data\n");
  if (depository != nullptr) {
    depository->GetResult(3, nullptr);
    if (with_flow && parameters != nullptr) depository->EnsureStored(6, parameters);
    depository->Clear(3);
    neighbours.Finish();
  }
  slv_printf("Depository work takes %.2f sec\n", static_cast<double>(qv::clock_ms() - started) / 1000.0);
}

/*
 * Exercises the registry calls against a store kept in hive files below a temporary folder, one
 * file per hive. The fixture names a folder that does not exist yet, so each fixture test begins
 * with an empty store. Tests create and open keys with the Win32-style calls, set and read values
 * mostly through the qv helpers, and look at the files on disk to see what a call left behind.
 * Tests about damage, links or missing descriptors change the hive file or the process limits
 * between two registry calls, so the order of their steps matters. The last test runs without the
 * fixture and looks after the environment itself.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/win/sysinfo.h"
#include "platform/win/wtext.h"
#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;

using RegistryTest = SettingsFolderTest;

// The mixed case matters: the round-trip test reopens this key with other casing and must find the
// same one.
const wchar_t* kProductKey = L"SOFTWARE\\Dwal\\Zentar_Tevlor 2007";

// Creates the key, or opens it if it exists, along with missing keys on the way. `hive` may also
// be an open key, with `path` then relative to it. A failure is recorded without stopping the
// test, and the result then stays null unless the call set it. The caller closes the handle.
HKEY create_key(HKEY hive, const wchar_t* path) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExW(hive, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  return key;
}

// Collects the direct sub-keys by asking for index 0, 1, 2 and so on until the call reports that
// there are no more.
std::vector<std::wstring> sub_key_names(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Goes in as the room in the buffer and comes back as the name's length, so it has to be set
    // again for each index.
    DWORD chars = 256;
    const LONG rc = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    // Any other error must end the loop too, or a lasting one would keep it running forever.
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  return names;
}

// Returns the result code instead of expecting success, for tests where creating the key should be
// refused. A handle obtained after all is closed here, so nothing leaks.
LONG create_key_rc(HKEY hive, const wchar_t* path) {
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyExW(hive, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc;
}

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes every descriptor but `spare` for its lifetime, under a lowered
// limit so that it needs only a few.
class DescriptorExhaustion {
 public:
  // Lowers the soft limit, opens /dev/null until that fails, then gives back `spare` descriptors.
  // If the limit cannot be read or lowered it stops early and active() stays false.
  explicit DescriptorExhaustion(int spare) {
    if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0) return;
    rlimit low = m_saved;
    // The limit is one above the largest number allowed: with 10 as the highest open descriptor it
    // becomes 42, so numbers up to 41 can be used. The minimum keeps the soft limit from being
    // raised.
    low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, static_cast<rlim_t>(highest_open_fd() + 32));
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    m_lowered = true;
    // The first failed open ends the loop; from then on no descriptor below the limit is free.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_taken.push_back(fd);
    for (int i = 0; i < spare && !m_taken.empty(); ++i) {
      ::close(m_taken.back());
      m_taken.pop_back();
    }
  }
  // The saved limit is put back only if it was really changed. Code that needs descriptors again
  // has to run after this.
  ~DescriptorExhaustion() {
    for (int fd : m_taken) ::close(fd);
    if (m_lowered) ::setrlimit(RLIMIT_NOFILE, &m_saved);
  }
  // Tests assert this first: without a lowered limit the calls that follow would simply succeed
  // and prove nothing.
  bool active() const { return m_lowered && !m_taken.empty(); }

 private:
  // Each entry in /proc/self/fd is named after an open descriptor, so the largest name is the
  // highest in use. The start value 2 covers the standard streams.
  static int highest_open_fd() {
    int highest = 2;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(e.path().filename().string()));
    }
    return highest;
  }

  // Holds the limit as it was before the change; meaningful for restoring only once m_lowered is
  // true.
  rlimit m_saved{};
  bool m_lowered = false;
  std::vector<int> m_taken;
};

// Every file below `folder`, as paths.
std::set<fs::path> files_below(const fs::path& folder) {
  std::set<fs::path> out;
  // Iterating over a missing folder would throw, and the store's folder is missing until something
  // is written.
  if (!fs::exists(folder)) return out;
  // Folders are inserted as well as files, so a caller that starts above root_ meets root_ itself
  // in the set.
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path());
  return out;
}

// Writes through one handle, closes it and reads through another, opened with different casing, so
// key and value names are both shown to ignore case.
TEST_F(RegistryTest, TextAndNumberRoundTripThroughTheFile) {
  HKEY key = create_key(HKEY_CURRENT_USER, kProductKey);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(qv::reg_set_string(key, L"LangDir", L"english \u00e9"), ERROR_SUCCESS);
  EXPECT_EQ(qv::reg_set_dword(key, L"AviFrameRate", 25), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A fresh handle reads what the file holds.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\DWAL\\zentar_tevlor 2007", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With no data buffer the call only reports the type and the size needed. The text has 9
  // characters, so the size is 9 * 2 + 2 = 20 bytes.
  ASSERT_EQ(RegQueryValueExW(key, L"langdir", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 2u * 9 + 2);  // UTF-16 units plus the terminator
  std::vector<uint8_t> bytes(size);
  ASSERT_EQ(RegQueryValueExW(key, L"LangDir", nullptr, &type, bytes.data(), &size), ERROR_SUCCESS);
  // The raw bytes include the terminator, while reg_query_string below hands back the text without
  // it.
  EXPECT_EQ(bytes, qv::to_utf16le_bytes(L"english \u00e9", true));

  std::wstring text;
  EXPECT_EQ(qv::reg_query_string(key, L"LangDir", text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"english \u00e9");
  DWORD number = 0;
  EXPECT_EQ(qv::reg_query_dword(key, L"AviFrameRate", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 25u);

  // A small buffer is told the size it needs.
  uint8_t small[4];
  // Only 4 bytes are offered for a 20-byte value: the call must fail and replace the 4 with 20.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, L"LangDir", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  // Opened for reading only: no writes through this handle.
  EXPECT_EQ(qv::reg_set_dword(key, L"AviFrameRate", 30), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

// The same path and value name are used in both hives, so a shared store would make the second
// write show up in the first read.
TEST_F(RegistryTest, HivesAreSeparate) {
  HKEY user = create_key(HKEY_CURRENT_USER, kProductKey);
  HKEY machine = create_key(HKEY_LOCAL_MACHINE, kProductKey);
  EXPECT_EQ(qv::reg_set_string(user, L"LangDir", L"user"), ERROR_SUCCESS);
  EXPECT_EQ(qv::reg_set_string(machine, L"LangDir", L"machine"), ERROR_SUCCESS);
  std::wstring a, b;
  EXPECT_EQ(qv::reg_query_string(user, L"LangDir", a), ERROR_SUCCESS);
  EXPECT_EQ(qv::reg_query_string(machine, L"LangDir", b), ERROR_SUCCESS);
  EXPECT_EQ(a, L"user");
  EXPECT_EQ(b, L"machine");
  RegCloseKey(user);
  RegCloseKey(machine);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

// Keys and values are listed in different orders: sub-keys sorted without regard to case, values
// in the order they were first set.
TEST_F(RegistryTest, EnumerateValuesAndKeys) {
  HKEY key = create_key(HKEY_CURRENT_USER, L"SOFTWARE\\Enum");
  RegCloseKey(create_key(key, L"beta"));
  RegCloseKey(create_key(key, L"Alpha"));
  // Creates gamma on the way to deep. Only gamma is listed below, because enumeration covers
  // direct children.
  RegCloseKey(create_key(key, L"gamma\\deep"));
  EXPECT_EQ(sub_key_names(key), (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}));

  qv::reg_set_string(key, L"second", L"2");
  qv::reg_set_dword(key, L"first", 1);
  qv::reg_set_string(key, L"second", L"two");  // replaces, keeps its place
  std::vector<std::wstring> names;
  std::vector<DWORD> types;
  // The index runs until the call says there are no more values; `chars` and `size` start afresh
  // each time because the call overwrites them.
  for (DWORD i = 0;; ++i) {
    wchar_t name[64];
    DWORD chars = 64, type = 0, size = 0;
    const LONG rc = RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, chars);
    types.push_back(type);
  }
  // Setting "second" again replaced its data without moving it behind "first" or adding a third
  // entry.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"second", L"first"}));
  EXPECT_EQ(types, (std::vector<DWORD>{REG_SZ, REG_DWORD}));

  DWORD sub_keys = 0, values = 0;
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(sub_keys, 3u);
  EXPECT_EQ(values, 2u);

  // Index 0 is "Alpha", which needs 6 characters with its terminator, so room for 3 is too little.
  wchar_t tiny[3];
  DWORD chars = 3;
  EXPECT_EQ(RegEnumKeyExW(key, 0, tiny, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  RegCloseKey(key);
}

// Walks through the ways to delete in turn; each step relies on what the one before it left.
TEST_F(RegistryTest, DeleteValueKeyAndTree) {
  HKEY key = create_key(HKEY_CURRENT_USER, L"SOFTWARE\\Del");
  RegCloseKey(create_key(key, L"a\\b\\c"));
  RegCloseKey(create_key(key, L"leaf"));
  qv::reg_set_dword(key, L"v", 7);

  EXPECT_EQ(RegDeleteValueW(key, L"v"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"v"), ERROR_FILE_NOT_FOUND);
  // A key with sub-keys only goes as a tree.
  EXPECT_EQ(RegDeleteKeyW(key, L"a"), ERROR_ACCESS_DENIED);
  // Unlike "a", this key has no sub-keys, so the plain delete works, and the name matches in other
  // casing.
  EXPECT_EQ(RegDeleteKeyW(key, L"LEAF"), ERROR_SUCCESS);
  // Takes a, b and c together. With leaf already gone, the key is left without children, and a
  // second attempt finds nothing.
  EXPECT_EQ(RegDeleteTreeW(key, L"A"), ERROR_SUCCESS);
  EXPECT_TRUE(sub_key_names(key).empty());
  EXPECT_EQ(RegDeleteTreeW(key, L"a"), ERROR_FILE_NOT_FOUND);

  // A handle whose key was deleted says so instead of writing into nowhere.
  HKEY inner = create_key(key, L"x\\y");
  EXPECT_EQ(RegDeleteTreeW(key, L"x"), ERROR_SUCCESS);
  EXPECT_EQ(qv::reg_set_dword(inner, L"v", 1), ERROR_KEY_DELETED);
  // The handle outlives its key: writes through it fail, yet it still has to be closed.
  RegCloseKey(inner);

  // Null sub-key empties the key and keeps it.
  RegCloseKey(create_key(key, L"again"));
  qv::reg_set_dword(key, L"w", 1);
  EXPECT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
  // Starting from 9 shows that the zeros checked below come from the call and were not there
  // before.
  DWORD sub_keys = 9, values = 9;
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(sub_keys + values, 0u);
  RegCloseKey(key);
}

// Key names that look like relative, absolute, drive or network paths must stay names inside the
// hive file and not steer where files are written.
TEST_F(RegistryTest, KeyNamesNeverReachOutsideTheRoot) {
  // Where "..\x" would land if it were resolved as a path from root_, which is sandbox_ /
  // "settings".
  const fs::path outside = sandbox_ / "x";
  const wchar_t* hostile[] = {L"..\\..\\x", L"..\\x", L"/etc", L"/etc/passwd", L"a/../../x",
                              L"..", L"C:\\Windows", L"\\\\server\\share"};
  for (const wchar_t* path : hostile) {
    SCOPED_TRACE(qv::to_utf8(path));
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr);
    // Whether such a name is accepted is left open here; the checks after the loop are about where
    // anything got written. Value names get the same treatment as key names.
    if (rc == ERROR_SUCCESS) {
      EXPECT_EQ(qv::reg_set_dword(key, L"..\\..\\v", 1), ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }
  EXPECT_FALSE(fs::exists(outside));
  // Only the hive files and their lock files exist, all inside the root.
  for (const auto& p : files_below(sandbox_)) {
    // The set holds root_ too, whose parent is the sandbox, so it is skipped. Everything else must
    // sit directly in root_, which rules out subfolders as well.
    if (p != root_) {
      EXPECT_EQ(p.parent_path(), root_) << p;
    }
  }
  // A name that looks like a path is just a name: it is found again as one.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"..\\..\\x", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Covers input that must be turned down with a particular error code: an empty part between two
// backslashes, a key name of 300 characters, a handle that was never given out, and one that was
// already closed.
TEST_F(RegistryTest, BadPathsAndHandlesAreRefused) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_BAD_PATHNAME);
  const std::wstring too_long(300, L'k');
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, too_long.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(bogus, L"x", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  key = create_key(HKEY_CURRENT_USER, L"k");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The handle value is unchanged after the first close, so the store itself has to know that it
  // is no longer open.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

// Runs in stages on the same hive file: no store, a damaged file, an unreadable file, then
// repeated recovery by writing. Reading a damaged hive reports absence, while an unreadable one
// reports denied access.
TEST_F(RegistryTest, MissingOrCorruptStoreReadsAsAbsent) {
  // No folder at all.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  // The hive's own handle can be queried without opening a key; with no file behind it, its root
  // has no values.
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, L"BIN", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);

  // Makes a sound hive whose bytes are the starting point for most of the damaged versions below.
  key = create_key(HKEY_LOCAL_MACHINE, kProductKey);
  qv::reg_set_string(key, L"BIN", L"bin2");
  RegCloseKey(key);
  const fs::path hive = root_ / "HKEY_LOCAL_MACHINE.hive";
  ASSERT_TRUE(fs::exists(hive));
  std::vector<char> good;
  {
    std::ifstream in(hive, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }

  // `bytes` is the complete content written over the hive, and `id` names the case in a failure
  // message.
  struct Damage {
    const char* id;
    std::vector<char> bytes;
  };
  // The last two entries start as sound copies and are altered below by index, so the order of
  // this list must match those indexes.
  std::vector<Damage> damages = {
      {"empty", {}},
      {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'h', 'i', 'v', 'e'}},
      {"truncated", std::vector<char>(good.begin(), good.end() - 3)},
      {"trailing", good},
      {"huge count", good},
  };
  damages[3].bytes.push_back('!');
  // The root's value count (after magic and the empty root name) claims 2^31 values.
  damages[4].bytes[12 + 3] = static_cast<char>(0x80);
  for (const auto& d : damages) {
    SCOPED_TRACE(d.id);
    {
      // The inner scope closes the stream, so the bytes have reached the file before the registry
      // call opens it.
      std::ofstream out(hive, std::ios::binary | std::ios::trunc);
      out.write(d.bytes.data(), static_cast<std::streamsize>(d.bytes.size()));
    }
    key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
  }

  // An unreadable file is not damage: the call fails and the file stays
  // (skipped when running as root).
  fs::permissions(hive, fs::perms::none);
  if (std::ifstream(hive).good() == false) {
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key),
              ERROR_ACCESS_DENIED);
    // Creating must fail as well; treating the file as damaged would replace settings that are
    // merely out of reach.
    EXPECT_EQ(create_key_rc(HKEY_LOCAL_MACHINE, kProductKey), ERROR_ACCESS_DENIED);
    // Also shows that the failed reads in the loop above moved nothing aside: only a write does
    // that.
    EXPECT_FALSE(fs::exists(root_ / "HKEY_LOCAL_MACHINE.hive.corrupt"));
  }
  // Access has to come back before the next stage, which overwrites the same file.
  fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write);

  // Each write after damage starts a fresh hive and keeps the bad file;
  // earlier bad files are kept under numbered names.
  const std::vector<std::string> garbage = {"first damage", "second damage", "third damage"};
  // Entry i is the name under which garbage[i] is expected: the first bad file gets the plain
  // name, later ones the next number.
  const char* kept[] = {"HKEY_LOCAL_MACHINE.hive.corrupt", "HKEY_LOCAL_MACHINE.hive.corrupt.1",
                        "HKEY_LOCAL_MACHINE.hive.corrupt.2"};
  for (size_t i = 0; i < garbage.size(); ++i) {
    SCOPED_TRACE(garbage[i]);
    { std::ofstream(hive, std::ios::binary | std::ios::trunc) << garbage[i]; }
    key = create_key(HKEY_LOCAL_MACHINE, kProductKey);
    EXPECT_EQ(qv::reg_set_string(key, L"BIN", L"bin3"), ERROR_SUCCESS);
    RegCloseKey(key);
    // Looks at every earlier bad file again, so round 2 checks all three names and would notice if
    // a later one had overwritten an older one.
    for (size_t k = 0; k <= i; ++k) EXPECT_EQ(file_text(root_ / kept[k]), garbage[k]);
  }
}

// A transient failure to open a sound hive must not be taken for damage:
// the call reports it, and afterwards every setting reads as before.
TEST_F(RegistryTest, RunningOutOfDescriptorsLosesNoSetting) {
  // This handle stays open throughout, so the writes during the shortage fail because of the
  // store's files and not for lack of a key.
  HKEY key = create_key(HKEY_CURRENT_USER, kProductKey);
  ASSERT_EQ(qv::reg_set_string(key, L"LangDir", L"english"), ERROR_SUCCESS);
  ASSERT_EQ(qv::reg_set_dword(key, L"AviFrameRate", 25), ERROR_SUCCESS);
  const fs::path hive = root_ / "HKEY_CURRENT_USER.hive";
  const std::string before = file_text(hive);

  // With no descriptor free the lock file cannot be opened; with one free
  // the lock is taken and the hive file itself cannot be opened.
  for (int free_descriptors : {0, 1}) {
    SCOPED_TRACE(free_descriptors);
    {
      // The inner block ends the shortage before the file is read again below, since that read
      // needs a descriptor itself.
      DescriptorExhaustion exhausted(free_descriptors);
      ASSERT_TRUE(exhausted.active());
      // One write changes an existing value and the other adds a new one; neither may report
      // success or leave a trace in the file.
      EXPECT_EQ(qv::reg_set_dword(key, L"AviFrameRate", 30), ERROR_TOO_MANY_OPEN_FILES);
      EXPECT_EQ(qv::reg_set_dword(key, L"NewValue", 1), ERROR_TOO_MANY_OPEN_FILES);
      // A read takes no lock, and the file has not changed since it was
      // written: it is answered from what was written, with no descriptor.
      DWORD number = 0;
      EXPECT_EQ(qv::reg_query_dword(key, L"AviFrameRate", number), ERROR_SUCCESS);
      EXPECT_EQ(number, 25u);
    }
    EXPECT_EQ(file_text(hive), before);
    std::wstring text;
    EXPECT_EQ(qv::reg_query_string(key, L"LangDir", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"english");
    DWORD number = 0;
    EXPECT_EQ(qv::reg_query_dword(key, L"AviFrameRate", number), ERROR_SUCCESS);
    EXPECT_EQ(number, 25u);
  }
  RegCloseKey(key);
  // A hive set aside by mistake would show up here, even if the values still read correctly.
  for (const auto& path : files_below(root_)) {
    EXPECT_EQ(path.string().find(".corrupt"), std::string::npos) << path;
  }
}

// A link or a FIFO under the hive's name is refused at once, both for
// reading and for writing, and stays as it is.
TEST_F(RegistryTest, LinkOrFifoInPlaceOfTheHiveIsRefused) {
  HKEY key = create_key(HKEY_CURRENT_USER, kProductKey);
  ASSERT_EQ(qv::reg_set_dword(key, L"AviFrameRate", 25), ERROR_SUCCESS);
  const fs::path hive = root_ / "HKEY_CURRENT_USER.hive";
  const fs::path elsewhere = sandbox_ / "elsewhere.hive";
  // Moving the sound hive away gives the link a valid target, so a refusal can only be due to the
  // link and not to bad content.
  fs::rename(hive, elsewhere);
  const std::string target = file_text(elsewhere);

  fs::create_symlink(elsewhere, hive);
  DWORD number = 0;
  EXPECT_EQ(qv::reg_query_dword(key, L"AviFrameRate", number), ERROR_ACCESS_DENIED);
  EXPECT_EQ(qv::reg_set_dword(key, L"AviFrameRate", 30), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_symlink(hive));
  // The write was not passed through the link: the target's bytes are as before.
  EXPECT_EQ(file_text(elsewhere), target);

  // Removes the link itself and not the file it points to, which frees the name for the FIFO.
  fs::remove(hive);
  // Nothing opens the other end, so an ordinary blocking open would hang the test here instead of
  // failing it.
  ASSERT_EQ(::mkfifo(hive.c_str(), 0600), 0);
  EXPECT_EQ(qv::reg_query_dword(key, L"AviFrameRate", number), ERROR_ACCESS_DENIED);
  EXPECT_EQ(qv::reg_set_dword(key, L"AviFrameRate", 30), ERROR_ACCESS_DENIED);
  // Uses symlink_status to look at the entry itself, which must still be the FIFO and not a newly
  // written hive.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(hive)));
  RegCloseKey(key);
}

// Tests both sides of the limit. A name one character too long is an invalid parameter when
// writing, but when reading it is simply a value that does not exist.
TEST_F(RegistryTest, ValueNamesHoldAtMost16383Characters) {
  HKEY key = create_key(HKEY_CURRENT_USER, kProductKey);
  const std::wstring longest(16383, L'n');
  const std::wstring too_long(16384, L'n');
  EXPECT_EQ(qv::reg_set_dword(key, longest, 7), ERROR_SUCCESS);
  EXPECT_EQ(qv::reg_set_dword(key, too_long, 7), ERROR_INVALID_PARAMETER);
  DWORD number = 0;
  EXPECT_EQ(qv::reg_query_dword(key, longest, number), ERROR_SUCCESS);
  EXPECT_EQ(number, 7u);
  EXPECT_EQ(qv::reg_query_dword(key, too_long, number), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, RemoteRegistryIsUnreachable) {
  // An arbitrary marker: after the failed connection it must still be there, which shows that the
  // output is left alone on failure.
  HKEY untouched = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x77));
  HKEY result = untouched;
  EXPECT_EQ(RegConnectRegistryW(L"\\\\FARAWAY-HOST", HKEY_LOCAL_MACHINE, &result),
            ERROR_BAD_NETPATH);
  EXPECT_EQ(result, untouched);
  EXPECT_TRUE(files_below(root_).empty());

  // A null name or this computer's own name means the local registry, and the result is the
  // predefined handle itself, not a newly opened one.
  EXPECT_EQ(RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, &result), ERROR_SUCCESS);
  EXPECT_EQ(result, HKEY_LOCAL_MACHINE);
  const std::wstring self = L"\\\\" + qv::computer_name();
  EXPECT_EQ(RegConnectRegistryW(self.c_str(), HKEY_CURRENT_USER, &result), ERROR_SUCCESS);
  EXPECT_EQ(result, HKEY_CURRENT_USER);
}

// Without the fixture, the test has to save, change and restore both variables itself.
TEST(RegistryFolder, DefaultsToTheUsersConfigFolder) {
  const char* saved = getenv("TEVLOR_SETTINGS_DIR");
  // Copied at once, because the pointer from getenv may no longer be valid after the variable is
  // changed.
  const std::string keep = saved ? saved : "";
  unsetenv("TEVLOR_SETTINGS_DIR");
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const std::string keep_xdg = xdg ? xdg : "";
  setenv("XDG_CONFIG_HOME", "/some/config", 1);
  // An EXPECT and not an ASSERT, so that the lines restoring the environment run even if the path
  // differs.
  EXPECT_EQ(qv::settings_folder(), "/some/config/zentartevlor/settings");
  if (keep_xdg.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (!keep.empty()) setenv("TEVLOR_SETTINGS_DIR", keep.c_str(), 1);
}

}  // namespace

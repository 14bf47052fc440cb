/*
 * Converts a tree of registry keys to bytes and back, and looks up and edits the tree in memory.
 * Loading checks the magic and walks the rest with one Reader that read_key passes down its
 * recursion; saving has write_key build the complete buffer before any file is touched. The two
 * mirror each other field by field, so a change to one needs the other. No lock is taken here:
 * callers that change a hive must serialise load, change and save themselves.
 */
#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win/wtext.h"

namespace qv::hive {

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'H', 'I', 'V', 'E', '1', '\n'};
// Bounds that no real settings store comes near; they keep a hostile file
// from making the reader allocate or recurse without limit.
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr int kMaxDepth = 256;

// Cursor over bytes it does not own; the buffer must outlive it. pos_ never passes size_, so
// left() cannot wrap. After a false result a length may already be consumed, so the parse has to
// stop.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t left() const { return size_ - pos_; }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    v = uint32_t{data_[pos_]} | uint32_t{data_[pos_ + 1]} << 8 | uint32_t{data_[pos_ + 2]} << 16 |
        uint32_t{data_[pos_ + 3]} << 24;
    pos_ += 4;
    return true;
  }
  bool text(std::wstring& out) {
    uint32_t units = 0;
    // Comparing with left() / 2 avoids doubling an unchecked length: 7 bytes left allow 3 units.
    // The limit for value names holds for key names too.
    if (!u32(units) || units > left() / 2 || units > kMaxValueNameChars) return false;
    out = from_utf16le_bytes(data_ + pos_, size_t{units} * 2);
    // A zero unit inside a name would cut it short: not a file we wrote.
    if (out.size() != units) return false;
    pos_ += size_t{units} * 2;
    return true;
  }
  bool bytes(std::vector<uint8_t>& out) {
    uint32_t n = 0;
    if (!u32(n) || n > left()) return false;
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool read_key(Reader& r, Key& key, int depth) {
  if (depth > kMaxDepth) return false;
  if (!r.text(key.name)) return false;
  uint32_t count = 0;
  // Each value takes at least 12 bytes, each sub-key at least 12.
  if (!r.u32(count) || count > r.left() / 12) return false;
  for (uint32_t i = 0; i < count; ++i) {
    Value v;
    if (!r.text(v.name) || !r.u32(v.type) || !r.bytes(v.data)) return false;
    // Names differing only in case count as duplicates; find_value would reach only the first.
    if (key.find_value(v.name)) return false;
    key.values.push_back(std::move(v));
  }
  // Name length, value count and sub-key count make the 12 bytes: with 100 bytes left, a count
  // above 8 is refused.
  if (!r.u32(count) || count > r.left() / 12) return false;
  for (uint32_t i = 0; i < count; ++i) {
    auto sub = std::make_unique<Key>();
    if (!read_key(r, *sub, depth + 1)) return false;
    // The empty name is reserved for the root, and a backslash separates names in a path, so no
    // lookup could reach such a key.
    if (sub->name.empty() || sub->name.find(L'\\') != std::wstring::npos) return false;
    const std::wstring name = sub->name;
    if (!key.sub_keys.emplace(name, std::move(sub)).second) return false;
  }
  return true;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_text(std::vector<uint8_t>& out, const std::wstring& text) {
  const std::vector<uint8_t> bytes = to_utf16le_bytes(text, false);
  put_u32(out, static_cast<uint32_t>(bytes.size() / 2));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_key(std::vector<uint8_t>& out, const Key& key) {
  put_text(out, key.name);
  put_u32(out, static_cast<uint32_t>(key.values.size()));
  for (const auto& v : key.values) {
    put_text(out, v.name);
    put_u32(out, v.type);
    put_u32(out, static_cast<uint32_t>(v.data.size()));
    out.insert(out.end(), v.data.begin(), v.data.end());
  }
  put_u32(out, static_cast<uint32_t>(key.sub_keys.size()));
  for (const auto& [folded, sub] : key.sub_keys) write_key(out, *sub);
}

// write may take only part of the data, so the loop goes on from `done`; a result of 0 counts as
// failure, or it could spin.
bool write_all(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool NameLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return wcsicmp_qv(a, b) < 0;
}

Key* Key::find_sub_key(const std::wstring& name) {
  auto it = sub_keys.find(name);
  return it == sub_keys.end() ? nullptr : it->second.get();
}

// Replaces an existing sub-key of that name with its whole subtree, so call find_sub_key first.
// `raw` is taken before the move empties `sub`; the map keeps ownership.
Key* Key::add_sub_key(const std::wstring& name) {
  auto sub = std::make_unique<Key>();
  sub->name = name;
  Key* raw = sub.get();
  sub_keys[name] = std::move(sub);
  return raw;
}

bool Key::remove_sub_key(const std::wstring& name) { return sub_keys.erase(name) > 0; }

const Value* Key::find_value(const std::wstring& name) const {
  for (const auto& v : values) {
    if (wcsicmp_qv(v.name, name) == 0) return &v;
  }
  return nullptr;
}

// Overwriting keeps the value's position and the spelling it was created with.
void Key::set_value(const std::wstring& name, uint32_t type, std::vector<uint8_t> data) {
  for (auto& v : values) {
    if (wcsicmp_qv(v.name, name) == 0) {
      v.type = type;
      v.data = std::move(data);
      return;
    }
  }
  values.push_back(Value{name, type, std::move(data)});
}

bool Key::remove_value(const std::wstring& name) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (wcsicmp_qv(it->name, name) == 0) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

void Key::clear() {
  values.clear();
  sub_keys.clear();
}

LoadResult load(const std::string& path, Hive& hive, FileReadResult* read) {
  hive.root.clear();
  hive.root.name.clear();
  std::string data;
  const FileReadResult got = read_regular_file(path, kMaxFileBytes, data, LinkPolicy::refuse);
  if (read) *read = got;
  switch (got.status) {
    case FileReadStatus::ok: break;
    case FileReadStatus::missing: return LoadResult::missing;
    case FileReadStatus::too_large: return LoadResult::corrupt;
    default: return LoadResult::unreadable;
  }
  if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) {
    return LoadResult::corrupt;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  Reader r(bytes + sizeof kMagic, data.size() - sizeof kMagic);
  // Parsed into a local key, so a file that fails halfway leaves `hive` empty.
  Key root;
  if (!read_key(r, root, 0) || r.left() != 0 || !root.name.empty()) return LoadResult::corrupt;
  hive.root = std::move(root);
  return LoadResult::loaded;
}

bool save(const std::string& path, const Hive& hive) {
  std::vector<uint8_t> data(kMagic, kMagic + sizeof kMagic);
  write_key(data, hive.root);
  // A hive the reader would refuse is never written: the old file stays.
  if (data.size() > kMaxFileBytes) return false;
  // The same folder means the same file system, which rename needs. mkstemp fills in the X's in
  // `temp` itself, so rename and unlink get the real name.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Synced before the rename, or a crash could leave `path` naming a file whose data never reached
  // the disk.
  bool ok = write_all(fd, data) && ::fsync(fd) == 0;
  // close stands first so that it runs even when writing failed.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool make_folder(const std::string& path) {
  if (path.empty()) return false;
  // Starts at 1 so that a leading slash is not taken for an empty folder: /a/b makes /a, then
  // /a/b. EEXIST also comes for a plain file, so the stat at the end decides.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qv::hive

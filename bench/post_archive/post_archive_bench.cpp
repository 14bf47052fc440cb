// The document archive against a plain loop: a map of N stored records
// (the document's volume/point records) and a feature map of N goals
// plots, each written to a buffer through CArchive and read back into its
// map, beside a loop that writes the same bytes with memcpy and reads them
// back into a vector. N = 10^3, 10^4, 10^5. Figures in
// bench/post_archive.md.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/plots/feature_map.h"
#include "post/plots/plot_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each key has the shape of a GUID in braces, 38 characters: 100000000000 + i keeps the last group
// at twelve digits for every i used here. For i = 2 the key ends in 100000000002, the order is 3
// and doubles[0] is 1.0. Fields not set here keep the values the record starts with.
CMapStringToVolumePointRecord MakeRecords(int64_t n) {
  CMapStringToVolumePointRecord map;
  for (int64_t i = 0; i < n; ++i) {
    TVolumePointPlotData record;
    record.order = static_cast<int32_t>(i + 1);
    record.name = L"Point Parameters " + std::to_wstring(i + 1);
    record.author = L"user";
    record.doubles[0] = 0.5 * static_cast<double>(i);
    map.OrderedSlot(L"{00000000-0000-0000-0000-" + std::to_wstring(100000000000 + i) + L"}") = record;
  }
  return map;
}

// The plain loop's entry: the record's fields and its key.
struct SPlainEntry {
  // Texts are held in 16-bit units because that is how they are stored, so the timed loops copy
  // them without converting. MakePlain leaves version, value, ints and the dates at these
  // defaults, and they are written as they stand.
  std::u16string key, name, author;
  int32_t version = 302, order = 0, ints[5] = {};
  float value = 0;
  double created = 0, modified = 0, doubles[6] = {};
};

std::vector<SPlainEntry> MakePlain(int64_t n) {
  std::vector<SPlainEntry> out;
  // The entries come out in the order ForEach visits the map, and the plain loop writes them in
  // that order.
  MakeRecords(n).ForEach([&](const std::wstring& key, const TVolumePointPlotData& r) {
    SPlainEntry e;
    // Each wide character is narrowed to one 16-bit unit, which keeps these ASCII texts whole.
    e.key.assign(key.begin(), key.end());
    e.name.assign(r.name.begin(), r.name.end());
    e.author.assign(r.author.begin(), r.author.end());
    e.order = r.order;
    std::memcpy(e.doubles, r.doubles, sizeof e.doubles);
    out.push_back(std::move(e));
  });
  return out;
}

// The same bytes as the archive's: strings with their mark and length,
// dates as status and value.
class PlainWriter {
 public:
  // The writer keeps a reference and appends at the end of the buffer, so the buffer must outlive
  // it and be empty for a fresh image.
  explicit PlainWriter(Bytes& out) : out_(out) {}
  // The argument's type decides how many bytes are stored, hence the casts and typed zeros at the
  // calls. An array binds as a whole: Put(e.doubles) writes 48 bytes. T must be trivially
  // copyable.
  template <class T>
  void Put(const T& v) {
    const size_t at = out_.size();
    out_.resize(at + sizeof(T));
    std::memcpy(out_.data() + at, &v, sizeof(T));
  }
  void Text(const std::u16string& t) {
    // The length is counted in 16-bit units and has one byte, so this form is for short texts such
    // as the ones made here. "user" takes 4 + 2 * 4 = 12 bytes.
    const uint8_t head[4] = {0xff, 0xfe, 0xff, static_cast<uint8_t>(t.size())};
    const size_t at = out_.size();
    out_.resize(at + 4 + 2 * t.size());
    std::memcpy(out_.data() + at, head, 4);
    std::memcpy(out_.data() + at + 4, t.data(), 2 * t.size());
  }
  // The count form: 16 bits below 0xFFFF, else 0xFFFF and 32 bits.
  void Count(size_t n) {
    // 0xFFFF itself must take the long form, since the reader takes that word as the mark. 65534
    // is stored in 2 bytes, 65535 and 100000 in 6.
    if (n < 0xFFFF) {
      Put(static_cast<uint16_t>(n));
      return;
    }
    Put(uint16_t{0xFFFF});
    Put(static_cast<uint32_t>(n));
  }
  // The order of these calls is the format, and PlainReader::Entry must repeat it step for step;
  // the ints go out as 1, 4, 3, 0, 2. The numbers take 104 bytes; with a key of 80, the name
  // "Point Parameters 1" of 40 and the author of 12, the first entry takes 236.
  void Entry(const SPlainEntry& e) {
    Text(e.key);
    Put(e.version);
    // A date's status goes before its value. SPlainEntry has no field for it, so a typed zero
    // fills the four bytes here and before the modified date.
    Put(int32_t{0});
    Put(e.created);
    Put(e.ints[1]);
    Put(e.value);
    Put(e.ints[4]);
    Put(e.ints[3]);
    Put(e.ints[0]);
    Put(e.order);
    Put(int32_t{0});
    Put(e.modified);
    Text(e.name);
    Put(e.ints[2]);
    Text(e.author);
    Put(e.doubles);
  }

 private:
  Bytes& out_;
};

class PlainReader {
 public:
  // The reader walks one cursor through the buffer, so the calls must come in the order of the
  // writer's and the buffer must be one that PlainWriter filled. It holds a reference, so the
  // buffer must stay alive and unchanged.
  explicit PlainReader(const Bytes& in) : in_(in) {}
  size_t Count() {
    uint16_t word = 0;
    Get(word);
    if (word != 0xFFFF) return word;
    uint32_t n = 0;
    Get(n);
    return n;
  }
  template <class T>
  void Get(T& v) {
    // Texts have varying lengths, so a number can start at any offset; memcpy reads it without
    // needing alignment.
    std::memcpy(&v, in_.data() + at_, sizeof(T));
    at_ += sizeof(T);
  }
  void Text(std::u16string& t) {
    // The three mark bytes are skipped unread; the fourth is the length in units, and two bytes
    // follow for each.
    const size_t n = in_[at_ + 3];
    at_ += 4;
    t.resize(n);
    std::memcpy(t.data(), in_.data() + at_, 2 * n);
    at_ += 2 * n;
  }
  void Entry(SPlainEntry& e) {
    // Both date statuses land in this local and are dropped, but they must be read to move the
    // cursor over their four bytes.
    int32_t status = 0;
    Text(e.key);
    Get(e.version);
    Get(status);
    Get(e.created);
    Get(e.ints[1]);
    Get(e.value);
    Get(e.ints[4]);
    Get(e.ints[3]);
    Get(e.ints[0]);
    Get(e.order);
    Get(status);
    Get(e.modified);
    Text(e.name);
    Get(e.ints[2]);
    Text(e.author);
    Get(e.doubles);
  }

 private:
  const Bytes& in_;
  size_t at_ = 0;
};


// ---- a feature map of goals plots ----

// Fills `map` with n goals plots, each with two goal names.
void MakeFeatures(int64_t n, CMapStringToFeature& map) {
  for (int64_t i = 0; i < n; ++i) {
    // The factory hands back the base type, and goalNames needs the derived one.
    auto* plot = static_cast<CQVPostGoalsPlot*>(NewPostFeature<CQVPostGoalsPlot>());
    plot->order = static_cast<int32_t>(i + 1);
    plot->identifier = L"{00000000-0000-0000-0000-" + std::to_wstring(100000000000 + i) + L"}";
    plot->name = L"Goal Plot " + std::to_wstring(i + 1);
    plot->title = L"Goals";
    plot->author = L"user";
    plot->goalNames = {L"GG Av Static Pressure " + std::to_wstring(i), L"GG Max Velocity"};
    // The key is the plot's own identifier, so the same text is stored twice for each feature,
    // once as key and once as field.
    map.SetAt(plot->identifier, plot);
  }
}

// The plain loop's feature: the goals plot's stored fields.
struct SPlainFeature {
  // version, reserved, exportPresent and ownVersion are not copied from the plot by
  // MakePlainFeatures, so these defaults must equal what the archive writes or
  // CheckSameFeatureBytes aborts.
  std::u16string key, identifier, name, title, author, coordSysId, coordSysName;
  int32_t version = 302, order = 0, createdStatus = 0, modifiedStatus = 0;
  double created = 0, modified = 0, scales[16] = {};
  int32_t reserved = 0, userFlag = 0, kind = 0, flags[3] = {};
  uint8_t exportPresent = 0;
  int32_t ownVersion = 302, displayChoice = 0, groupFilter = 0;
  std::vector<std::u16string> goalNames;
};

std::u16string Units(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The entries are copied from a real feature map, not built by hand, so they carry the values the
// plot's constructor set as well as those of MakeFeatures.
std::vector<SPlainFeature> MakePlainFeatures(int64_t n) {
  CMapStringToFeature map;
  MakeFeatures(n, map);
  std::vector<SPlainFeature> out;
  map.ForEach([&](const std::wstring& key, CQVPostPlot* f) {
    // The cast holds because MakeFeatures puts nothing but goals plots in the map.
    const auto& g = static_cast<const CQVPostGoalsPlot&>(*f);
    SPlainFeature e;
    e.key = Units(key);
    e.identifier = Units(g.identifier);
    e.name = Units(g.name);
    e.title = Units(g.title);
    e.author = Units(g.author);
    e.coordSysId = Units(g.coordSysId);
    e.coordSysName = Units(g.coordSysName);
    e.order = g.order;
    e.createdStatus = g.created.status;
    e.created = g.created.value;
    e.modifiedStatus = g.modified.status;
    e.modified = g.modified.value;
    for (int r = 0; r < 4; ++r) {
      // Each of the four records takes four places, the factor first and then its three values:
      // record 2 fills scales[8] to scales[11].
      e.scales[4 * r] = g.scaleRecords[r].factor;
      for (int k = 0; k < 3; ++k) e.scales[4 * r + 1 + k] = g.scaleRecords[r].values[k];
    }
    e.userFlag = g.userFlag;
    e.kind = g.kind;
    e.flags[0] = g.useSWGeometry;
    e.flags[1] = g.showBoundaryLayer;
    e.flags[2] = g.interpolateResults;
    e.displayChoice = g.displayChoice;
    e.groupFilter = g.groupFilter;
    for (const std::wstring& goal : g.goalNames) e.goalNames.push_back(Units(goal));
    out.push_back(std::move(e));
  });
  return out;
}

// Fields go out one at a time because the stored form has no padding: exportPresent is a single
// byte, and what follows it is shifted by one. GetFeature must keep the same order. Apart from the
// texts and the goal count, a feature takes 197 bytes.
void PutFeature(PlainWriter& w, const SPlainFeature& e) {
  w.Text(e.key);
  w.Put(e.version);
  w.Text(e.identifier);
  w.Put(e.createdStatus);
  w.Put(e.created);
  w.Put(e.order);
  w.Put(e.modifiedStatus);
  w.Put(e.modified);
  w.Text(e.name);
  w.Text(e.title);
  w.Text(e.author);
  w.Text(e.coordSysId);
  w.Text(e.coordSysName);
  w.Put(e.scales);
  w.Put(e.reserved);
  w.Put(e.userFlag);
  w.Put(e.kind);
  w.Put(e.flags);
  w.Put(e.exportPresent);
  w.Put(e.ownVersion);
  w.Put(e.displayChoice);
  w.Put(e.groupFilter);
  w.Count(e.goalNames.size());
  for (const std::u16string& goal : e.goalNames) w.Text(goal);
}

void GetFeature(PlainReader& r, SPlainFeature& e) {
  r.Text(e.key);
  r.Get(e.version);
  r.Text(e.identifier);
  r.Get(e.createdStatus);
  r.Get(e.created);
  r.Get(e.order);
  r.Get(e.modifiedStatus);
  r.Get(e.modified);
  r.Text(e.name);
  r.Text(e.title);
  r.Text(e.author);
  r.Text(e.coordSysId);
  r.Text(e.coordSysName);
  r.Get(e.scales);
  r.Get(e.reserved);
  r.Get(e.userFlag);
  r.Get(e.kind);
  r.Get(e.flags);
  r.Get(e.exportPresent);
  r.Get(e.ownVersion);
  r.Get(e.displayChoice);
  r.Get(e.groupFilter);
  // The count is read first and sizes the vector, then each name is read into its place.
  e.goalNames.resize(r.Count());
  for (std::u16string& goal : e.goalNames) r.Text(goal);
}

Bytes PlainFeatureBytes(const std::vector<SPlainFeature>& features) {
  Bytes out;
  PlainWriter w(out);
  // The feature map starts with a plain 32-bit count, unlike the record map, which uses the Count
  // form. Without the cast a size_t would go out at its own width.
  w.Put(static_cast<uint32_t>(features.size()));
  for (const SPlainFeature& e : features) PutFeature(w, e);
  return out;
}

Bytes ArchiveFeatureBytes(const CMapStringToFeature& map) {
  Bytes out;
  CArchive ar(out);
  // Serialize both stores and loads, so it is not const; the cast lets a map that is only being
  // stored be passed as const.
  const_cast<CMapStringToFeature&>(map).Serialize(ar, &NewPostFeature<CQVPostGoalsPlot>);
  return out;
}

// The plain loop is only a fair peer if it writes the archive's bytes.
void CheckSameFeatureBytes(int64_t n) {
  CMapStringToFeature map;
  MakeFeatures(n, map);
  // The two sides come from separately built maps, so equality also needs new plots to start with
  // the same values each time. The vectors compare by size and then byte by byte.
  if (ArchiveFeatureBytes(map) != PlainFeatureBytes(MakePlainFeatures(n))) {
    std::fprintf(stderr, "plain feature bytes differ from the archive's\n");
    std::abort();
  }
}

void FeatureArchiveStore(benchmark::State& state) {
  // Three features are enough to compare the count, the order of entries and every field, and the
  // check stays outside the timed loop.
  CheckSameFeatureBytes(3);
  CMapStringToFeature map;
  MakeFeatures(state.range(0), map);
  Bytes out;
  for (auto _ : state) {
    // clear keeps the capacity, so after the first pass the buffer no longer has to grow and the
    // time is that of writing.
    out.clear();
    CArchive ar(out);
    map.Serialize(ar, &NewPostFeature<CQVPostGoalsPlot>);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  state.counters["bytes"] = static_cast<double>(out.size());
}

void FeatureArchiveLoad(benchmark::State& state) {
  CMapStringToFeature map;
  MakeFeatures(state.range(0), map);
  const Bytes stored = ArchiveFeatureBytes(map);
  for (auto _ : state) {
    CMapStringToFeature back;
    // An archive made over a read-only span loads, while one made over a Bytes buffer stores.
    CArchive ar{std::span<const uint8_t>(stored)};
    // The factory makes the object for each entry read. The map is new in every pass, so its
    // making and its destruction are timed too.
    back.Serialize(ar, &NewPostFeature<CQVPostGoalsPlot>);
    benchmark::DoNotOptimize(back.GetCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stored.size()));
}

void FeaturePlainStore(benchmark::State& state) {
  const std::vector<SPlainFeature> features = MakePlainFeatures(state.range(0));
  Bytes out;
  for (auto _ : state) {
    out.clear();
    PlainWriter w(out);
    w.Put(static_cast<uint32_t>(features.size()));
    for (const SPlainFeature& e : features) PutFeature(w, e);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  state.counters["bytes"] = static_cast<double>(out.size());
}

void FeaturePlainLoad(benchmark::State& state) {
  const Bytes stored = PlainFeatureBytes(MakePlainFeatures(state.range(0)));
  for (auto _ : state) {
    PlainReader r(stored);
    uint32_t count = 0;
    r.Get(count);
    // The vector is sized from the stored count, so every entry is made up front and filled in
    // place.
    std::vector<SPlainFeature> back(count);
    for (SPlainFeature& e : back) GetFeature(r, e);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stored.size()));
}

// What every load pays before reading a byte of an entry: making the new
// feature object (its constructor reads three switches of the settings).
void FeatureConstruct(benchmark::State& state) {
  // The time is for N objects, to be set beside FeatureArchiveLoad at the same N. Each plot is
  // released at once, so that releasing is timed as well.
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      CQVPostPlot* plot = NewPostFeature<CQVPostGoalsPlot>();
      benchmark::DoNotOptimize(plot);
      plot->Release();
    }
  }
}

// ---- the record map ----

void ArchiveStore(benchmark::State& state) {
  CMapStringToVolumePointRecord map = MakeRecords(state.range(0));
  Bytes out;
  for (auto _ : state) {
    out.clear();
    CArchive ar(out);
    map.Serialize(ar);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  state.counters["bytes"] = static_cast<double>(out.size());
}

void ArchiveLoad(benchmark::State& state) {
  CMapStringToVolumePointRecord map = MakeRecords(state.range(0));
  Bytes stored;
  {
    // The inner scope ends the storing archive before the loop reads the buffer.
    CArchive ar(stored);
    map.Serialize(ar);
  }
  for (auto _ : state) {
    CMapStringToVolumePointRecord back;
    CArchive ar{std::span<const uint8_t>(stored)};
    back.Serialize(ar);
    benchmark::DoNotOptimize(back.GetCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stored.size()));
}

void PlainStore(benchmark::State& state) {
  const std::vector<SPlainEntry> entries = MakePlain(state.range(0));
  Bytes out;
  for (auto _ : state) {
    out.clear();
    PlainWriter w(out);
    w.Count(entries.size());
    for (const SPlainEntry& e : entries) w.Entry(e);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  state.counters["bytes"] = static_cast<double>(out.size());
}

void PlainLoad(benchmark::State& state) {
  const std::vector<SPlainEntry> entries = MakePlain(state.range(0));
  Bytes stored;
  PlainWriter w(stored);
  w.Count(entries.size());
  for (const SPlainEntry& e : entries) w.Entry(e);
  for (auto _ : state) {
    PlainReader r(stored);
    // Count must run first: it moves the cursor past the 2 or 6 bytes ahead of the first entry.
    std::vector<SPlainEntry> back(r.Count());
    for (SPlainEntry& e : back) r.Entry(e);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stored.size()));
}

// The range gives N = 1000, 10000 and 100000; each archive benchmark is followed by its plain peer
// so that they print side by side.
BENCHMARK(ArchiveStore)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainStore)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ArchiveLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FeatureArchiveStore)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FeaturePlainStore)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FeatureArchiveLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FeaturePlainLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
// This one stops at N = 10000, so the load at 100000 has no construction figure beside it.
BENCHMARK(FeatureConstruct)->RangeMultiplier(10)->Range(1000, 10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

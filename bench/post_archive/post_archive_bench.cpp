// The document archive against a plain loop: a map of N stored records
// (the document's volume/point records, section 8 of the feature archive)
// written to a buffer through CArchive and read back into the map, beside
// a loop that writes the same bytes with memcpy and reads them back into
// a vector. N = 10^3, 10^4, 10^5. Figures in bench/post_archive.md.
#include <benchmark/benchmark.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "post/plots/feature_map.h"
#include "post/plots/plot_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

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
  std::u16string key, name, author;
  int32_t version = 302, order = 0, ints[5] = {};
  float value = 0;
  double created = 0, modified = 0, doubles[6] = {};
};

std::vector<SPlainEntry> MakePlain(int64_t n) {
  std::vector<SPlainEntry> out;
  MakeRecords(n).ForEach([&](const std::wstring& key, const TVolumePointPlotData& r) {
    SPlainEntry e;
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
  explicit PlainWriter(Bytes& out) : out_(out) {}
  template <class T>
  void Put(const T& v) {
    const size_t at = out_.size();
    out_.resize(at + sizeof(T));
    std::memcpy(out_.data() + at, &v, sizeof(T));
  }
  void Text(const std::u16string& t) {
    const uint8_t head[4] = {0xff, 0xfe, 0xff, static_cast<uint8_t>(t.size())};
    const size_t at = out_.size();
    out_.resize(at + 4 + 2 * t.size());
    std::memcpy(out_.data() + at, head, 4);
    std::memcpy(out_.data() + at + 4, t.data(), 2 * t.size());
  }
  // The count form: 16 bits below 0xFFFF, else 0xFFFF and 32 bits.
  void Count(size_t n) {
    if (n < 0xFFFF) {
      Put(static_cast<uint16_t>(n));
      return;
    }
    Put(uint16_t{0xFFFF});
    Put(static_cast<uint32_t>(n));
  }
  void Entry(const SPlainEntry& e) {
    Text(e.key);
    Put(e.version);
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
    std::memcpy(&v, in_.data() + at_, sizeof(T));
    at_ += sizeof(T);
  }
  void Text(std::u16string& t) {
    const size_t n = in_[at_ + 3];
    at_ += 4;
    t.resize(n);
    std::memcpy(t.data(), in_.data() + at_, 2 * n);
    at_ += 2 * n;
  }
  void Entry(SPlainEntry& e) {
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
    std::vector<SPlainEntry> back(r.Count());
    for (SPlainEntry& e : back) r.Entry(e);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stored.size()));
}

BENCHMARK(ArchiveStore)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainStore)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ArchiveLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

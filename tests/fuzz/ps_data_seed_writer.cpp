// Writes the seed corpus of the particle-study file fuzz target into the
// folder given as the only argument: the tests' study without and with wall
// results, and the latter byte-swapped.
#include <cstdio>
#include <string>

#include "common/results/ps_data_study.h"

namespace {

bool write_file(const std::string& path, const psdatatest::Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool write_study_file(const std::string& path, bool walls, psdatatest::Bytes* bytes) {
  psdatatest::SStudyFixture study = psdatatest::make_study(walls);
  CFldFile file;
  if (!file.Open(path.c_str(), "wb")) return false;
  const bool ok = psdatatest::write_study(&file, &study);
  file.Close();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  for (int c; (c = std::fgetc(f)) != EOF;) bytes->push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  psdatatest::Bytes plain, walls;
  bool ok = write_study_file(dir + "/study.ps_data", false, &plain);
  ok = ok && write_study_file(dir + "/study_walls.ps_data", true, &walls);
  ok = ok && write_file(dir + "/study_walls_swapped.ps_data", psdatatest::byte_swapped(walls, 4));
  return ok ? 0 : 1;
}

// The VRML scene writer's speed: one face set of 10^6 points (333,333
// triangles) written through CVRMLWriter (UTF-8, CR LF, "%g", a temporary
// file renamed into place), beside a plain fprintf loop that writes the
// same numbers in the same text to a FILE*; and the time vtkVRMLImporter
// (Debian's python3-vtk9, when installed) takes to read the scene back.
// Figures in bench/exports.md.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/export/CVRMLWriter.h"

namespace {

constexpr int32_t kPoints = 999999;  // a multiple of 3

const std::vector<float>& Points() {
  static const std::vector<float> points = [] {
    std::vector<float> p(3 * static_cast<size_t>(kPoints));
    unsigned seed = 12345;
    for (float& v : p) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f - 0.5f;
    }
    return p;
  }();
  return points;
}

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vrml_benchXXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return folder;
}

long FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

const float kGrey[3] = {0.5f, 0.5f, 0.5f};

void BM_VRMLWriterFaceSet(benchmark::State& state) {
  const std::string path = Folder() + "/writer.wrl";
  const std::vector<float>& p = Points();
  for (auto _ : state) {
    CVRMLWriter writer(qv::from_utf8(path), nullptr, nullptr, nullptr, nullptr);
    writer.WriteVRMLFaceSet(p.data(), kPoints, kGrey, 3, 0);
    if (writer.Close() != 0) state.SkipWithError("the scene was not written");
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.counters["file_MB"] = static_cast<double>(FileSize(path)) / 1e6;
}
BENCHMARK(BM_VRMLWriterFaceSet)->Unit(benchmark::kMillisecond);

// The same text with fprintf: "%g %g %g," per point, one "%d %d %d -1 "
// per face, "0 " per face, CR LF line ends written as they are.
void BM_FprintfLoop(benchmark::State& state) {
  const std::string path = Folder() + "/fprintf.wrl";
  const std::vector<float>& p = Points();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("#VRML V2.0 utf8\r\nBackground {\r\nskyColor [1 1 1]\r\n}\r\n", f);
    std::fputs("Shape {\r\ngeometry IndexedFaceSet {\r\ncolorPerVertex FALSE\r\nsolid FALSE\r\n"
               "coord Coordinate {\r\npoint [", f);
    for (int32_t i = 0; i < kPoints; ++i) std::fprintf(f, "%g %g %g,", p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    std::fputs("]\r\n}\r\ncoordIndex [", f);
    for (int32_t i = 0; i < kPoints; i += 3) std::fprintf(f, "%d %d %d -1 ", i, i + 1, i + 2);
    std::fputs("]\r\ncolor Color {  color [0.5 0.5 0.5,]  }\r\ncolorIndex [", f);
    for (int32_t i = 0; i < kPoints; i += 3) std::fputs("0 ", f);
    std::fputs("]\r\n}\r\n}\r\n", f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_FprintfLoop)->Unit(benchmark::kMillisecond);

// vtkVRMLImporter on the writer's scene, through the system's python3.
void BM_VtkImport(benchmark::State& state) {
  const std::string scene = Folder() + "/writer.wrl";
  if (FileSize(scene) == 0) {
    CVRMLWriter writer(qv::from_utf8(scene), nullptr, nullptr, nullptr, nullptr);
    writer.WriteVRMLFaceSet(Points().data(), kPoints, kGrey, 3, 0);
  }
  const std::string script = Folder() + "/import.py";
  if (std::FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs("import sys, vtk\nimporter = vtk.vtkVRMLImporter()\nimporter.SetFileName(sys.argv[1])\n"
               "window = vtk.vtkRenderWindow()\nwindow.SetOffScreenRendering(1)\n"
               "importer.SetRenderWindow(window)\nimporter.Update()\n",
               f);
    std::fclose(f);
  }
  const std::string command = "/usr/bin/python3 " + script + " " + scene + " >/dev/null 2>&1";
  if (std::system("/usr/bin/python3 -c 'import vtk' >/dev/null 2>&1") != 0) {
    state.SkipWithError("python3-vtk9 is not installed");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("vtkVRMLImporter failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize(scene));
}
BENCHMARK(BM_VtkImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The fixed part of the import: python, vtk and a scene of the header
// alone.
void BM_VtkStartup(benchmark::State& state) {
  const std::string scene = Folder() + "/empty.wrl";
  { CVRMLWriter writer(qv::from_utf8(scene), nullptr, nullptr, nullptr, nullptr); }
  const std::string command = "/usr/bin/python3 " + Folder() + "/import.py " + scene + " >/dev/null 2>&1";
  if (std::system("/usr/bin/python3 -c 'import vtk' >/dev/null 2>&1") != 0) {
    state.SkipWithError("python3-vtk9 is not installed");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("vtkVRMLImporter failed");
  }
}
BENCHMARK(BM_VtkStartup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

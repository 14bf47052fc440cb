// A stand-in for the results library with the 23 exports that the solver
// binds by name, for the solver's tests. Built once whole and once without
// the export named by QV_FAKE_OMIT. It records the calls of the binding in
// the file named by QV_FAKE_FIELDVIEWER_LOG. With QV_FAKE_FIELD set it loads
// any file and answers a uniform field whose parameter n has the value
// 1000 + n; QV_FAKE_FLD_VERSION is the answer of CheckFLDversion.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void note(const char* call) {
  const char* path = std::getenv("QV_FAKE_FIELDVIEWER_LOG");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", call);
    std::fclose(file);
  }
}

bool field_on() { return std::getenv("QV_FAKE_FIELD") != nullptr; }

double g_a_arr[320] = {};
int32_t g_I_arr[100] = {};

}  // namespace

#define FAKE_ENTRY(name) \
  FAKE_EXPORT int32_t name() { return 0; }

FAKE_EXPORT int32_t InitUserDLL3() {
  note("InitUserDLL3");
  return 1;
}
FAKE_EXPORT int32_t set_v_int_arr(int32_t index, int32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "set_v_int_arr %d %d", index, value);
  note(text);
  return 1;
}
FAKE_EXPORT int32_t SetProjectData(void* project) {
  note(project != nullptr ? "SetProjectData project" : "SetProjectData null");
  return 1;
}
FAKE_EXPORT void free_mem_2() { note("free_mem_2"); }

FAKE_ENTRY(MakeImage)
FAKE_ENTRY(set_v_flt_arr)
FAKE_ENTRY(SetCurPar2)
FAKE_ENTRY(fpar)
FAKE_ENTRY(Evaluate_BL)
FAKE_ENTRY(Evaluate_Us)
FAKE_ENTRY(FreeMemory)
FAKE_ENTRY(LoadFldFromSolver)
FAKE_ENTRY(MakeFishPreview)
#ifndef QV_FAKE_OMIT_UPDATE_SOLVER_DATA
FAKE_ENTRY(UpdateSolverData)
#endif
FAKE_ENTRY(set_QVSUPPORT)
FAKE_ENTRY(IGetVisualizationParameters)
FAKE_ENTRY(create_params_val_and_cv_intrp)
FAKE_ENTRY(Interpolate_U)

FAKE_EXPORT int32_t LoadFlowField(const void*) {
  note("LoadFlowField");
  return field_on() ? 1 : 0;
}
FAKE_EXPORT int32_t CheckFLDversion(const char16_t*) {
  const char* version = std::getenv("QV_FAKE_FLD_VERSION");
  return version != nullptr ? std::atoi(version) : 0;
}
FAKE_EXPORT int32_t Evaluate_U(const double*, double*, const void** cv) {
  if (cv != nullptr) *cv = nullptr;
  return field_on() ? 1 : 0;
}
FAKE_EXPORT double Evaluate_fpar(const double*, const double*, const void*, int32_t id) { return 1000.0 + id; }
FAKE_EXPORT double* get_a_arr() { return g_a_arr; }
FAKE_EXPORT int32_t* get_I_arr() { return g_I_arr; }

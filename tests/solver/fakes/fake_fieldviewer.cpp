// A stand-in for the results library with the 23 exports that the solver
// binds by name, for the solver's tests. Built once whole and once without
// the export named by QV_FAKE_OMIT. It records the calls of the binding in
// the file named by QV_FAKE_FIELDVIEWER_LOG.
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

FAKE_ENTRY(LoadFlowField)
FAKE_ENTRY(MakeImage)
FAKE_ENTRY(set_v_flt_arr)
FAKE_ENTRY(SetCurPar2)
FAKE_ENTRY(fpar)
FAKE_ENTRY(Evaluate_fpar)
FAKE_ENTRY(Evaluate_BL)
FAKE_ENTRY(Evaluate_U)
FAKE_ENTRY(Evaluate_Us)
FAKE_ENTRY(get_a_arr)
FAKE_ENTRY(get_I_arr)
FAKE_ENTRY(FreeMemory)
FAKE_ENTRY(LoadFldFromSolver)
FAKE_ENTRY(MakeFishPreview)
#ifndef QV_FAKE_OMIT_UPDATE_SOLVER_DATA
FAKE_ENTRY(UpdateSolverData)
#endif
FAKE_ENTRY(set_QVSUPPORT)
FAKE_ENTRY(IGetVisualizationParameters)
FAKE_ENTRY(CheckFLDversion)
FAKE_ENTRY(create_params_val_and_cv_intrp)

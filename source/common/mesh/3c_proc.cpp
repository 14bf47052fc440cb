// The mesh processing pipeline. See 3c_proc.h.
//
// Mode 0 collects the reference faces of the cuts, merges the per-geometry
// cut copies, converts the mesh into the face structure, gives the split
// pieces of a region to their neighbours and computes the surface
// curvatures. Mode 1 builds the face structure from the cell anatomizer's
// base topology (nBaseTop); any other mode is refused.
#include "common/mesh/3c_proc.h"

#include "common/anatomizer/ca_tp_builder.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/3d_rr.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_subdom_remover.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/mesh/rt_xstack_test.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_terminal.h"

int32_t ProcessMeshMode = 0;

namespace {

const char kModule[] = "3c_proc";

int process_full() {
  collect_reference_faces();
  m_mem_status(kModule, __LINE__, "Before multi_cv_constructor()");
  multi_cv_constructor();
  if (!mesh_to_bcf()) return 0;
  CMeshSubdomRemover remover(Terminal.GetProject());
  remover.Run();
  remover.Free();
  m_mem_status(kModule, __LINE__, "After swap-read xstacks");
  calc_curvatures();
  return 1;
}

}  // namespace

int process_mesh(int32_t mode) {
  rt_xstack_test();
  int result = 0;
  if (mode == 0) {
    result = process_full();
  } else {
    ProcessMeshMode = mode;
    if (mode == 1) {
      // The base topology of the cell anatomizer, steered by the defect
      // removers of the topology form: 1 on success, 2 or 3 when the builder
      // failed.
      static const STpMeshSteps steps = {tp_defect_cv_step, tp_defect_subdomain_step};
      tp_bind_mesh_steps(&steps);
      result = nBaseTop() == 1 ? 1 : 0;
      tp_bind_mesh_steps(nullptr);
    } else {
      mesh_printf("ERROR: %s(%d): unknown mesh processing mode %d.\n", kModule, __LINE__, mode);
    }
    ProcessMeshMode = 0;
  }
  if (Geometries.current != 0) {
    report_warning(0, kModule, __LINE__, "ActiveGeomInd changed.");
    Geometries.current = 0;
    xsl_activate_geometry(0);
  }
  return result;
}

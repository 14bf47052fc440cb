// The host-thread jobs of the solver library: the host calls them on its own
// thread in answer to the job codes a worker sends through the project's
// state method (12 ConstructBody, 15 CollectFaceTriangles). Each returns 1
// when the job was done and 0 otherwise, also with nothing pending; no
// exception leaves them.
#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "platform/export.h"

QV_EXPORT int32_t ConstructBody() {
  try {
    return construct_body();
  } catch (...) {
    return 0;
  }
}

QV_EXPORT int32_t CollectFaceTriangles() {
  try {
    return collect_face_triangles();
  } catch (...) {
    return 0;
  }
}

// Host bodies as closed triangle surfaces; see c_triangulated_geometries.h.
#include "common/geometry/c_triangulated_geometries.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "hostapi/IGeometryService.h"

namespace {

// The container whose ConstructBodies is running; the host's thread reads
// it while the worker waits in the state method.
std::atomic<CTriangulatedGeometries*> CurrentGeometries{nullptr};

}  // namespace

void append_body_log(const std::string& path, const char* format, ...) {
  if (path.empty()) return;
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fclose(file);
}

// ------------------------------------------------------ CTriangulatedBody

CTriangulatedBody::CTriangulatedBody(IUnknown* body, const std::string& path) : logPath(path), hostBody(body) {}

CTriangulatedBody::~CTriangulatedBody() { FreeVolumeNormals(); }

void CTriangulatedBody::FreeVolumeNormals() {
  for (int32_t v = 0; v < m_volumes_normals.count; ++v) m_free(&m_volumes_normals.data[v]);
  m_volumes_normals.Release();
}

bool CTriangulatedBody::LoadTriangles() {
  if (m_triangles.data != nullptr) return true;
  if (!on_host_thread()) return send_host_job(QV_JOB_CONSTRUCT_BODY);
  return LoadOnHostThread();
}

// Reads the body's tessellation: 9 floats per triangle, widened in order.
bool CTriangulatedBody::LoadOnHostThread() {
  Terminal.RemarshalMonitor();
  IQVProject* project = Terminal.GetProject();
  qv::ComPtr<IGeometryService> service;
  if (project == nullptr || FAILED(project->GetGeometryService(service.out())) || !service) return false;
  qv::ComPtr<IHostTessellation> tessellation;
  const std::vector<IUnknown*> objects{hostBody};
  if (FAILED(service->Tessellate(objects, 1, tessellation.out())) || !tessellation) return false;
  int32_t n = 0;
  if (FAILED(tessellation->SetOptions(0, 1)) || FAILED(tessellation->GetTriangleCount(&n)) || n < 0) return false;
  if (n == 0) return true;
  std::vector<float> vertices, normals;
  if (FAILED(tessellation->GetTriangles(&vertices, &normals)) || vertices.size() < size_t(n) * 9) return false;
  if (!m_triangles.Alloc(n * 9, mem__c_triangulated_geometries__m_triangles)) return false;
  for (int32_t i = 0; i < n * 9; ++i) m_triangles.data[i] = vertices[size_t(i)];
  slv_printf("Body has %ld triangles\n", static_cast<long>(n));
  return true;
}

// ------------------------------------------------ CTriangulatedGeometries

void CTriangulatedGeometries::Clear() {
  for (CTriangulatedBody* body : bodies) delete body;
  bodies.clear();
}

bool CTriangulatedGeometries::SetBodies(IUnknown* const* hostBodies, int32_t count) {
  bool ok = true;
  for (int32_t i = 0; i < count; ++i) {
    try {
      bodies.push_back(new CTriangulatedBody(hostBodies[i], logPath));
    } catch (...) {
      append_body_log(logPath, "Exception occures while setting bodies %s(%d)\n", __FILE__, __LINE__);
      ok = false;
    }
  }
  return ConstructBodies() && ok;
}

bool CTriangulatedGeometries::ConstructBodies() {
  bool ok = true;
  CurrentGeometries.store(this);
  for (size_t i = 0; i < bodies.size(); ++i) {
    current = static_cast<int32_t>(i);
    try {
      ok = bodies[i]->LoadTriangles() && ok;
    } catch (...) {
      append_body_log(logPath, "Exception occures while constructing bodies %s(%d)\n", __FILE__, __LINE__);
      ok = false;
    }
  }
  current = -1;
  CurrentGeometries.store(nullptr);
  return ok;
}

int32_t construct_body() {
  CTriangulatedGeometries* geometries = CurrentGeometries.load();
  if (geometries == nullptr) return 0;
  const int32_t i = geometries->current;
  if (i < 0 || i >= static_cast<int32_t>(geometries->bodies.size())) return 0;
  return geometries->bodies[size_t(i)]->LoadTriangles() ? 1 : 0;
}

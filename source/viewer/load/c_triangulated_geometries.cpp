// Control-volume shares inside model bodies; see c_triangulated_geometries.h.
#include "viewer/load/c_triangulated_geometries.h"

#include <algorithm>
#include <vector>

#include "common/geometry/c_triangulated_geometries.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/v_solid_materials.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/win/clock.h"
#include "viewer/load/AdvancedField.h"

// Finds, for each control volume, how much of it lies inside the host bodies chosen by identifier
// or by item object. Both collectors walk the subdomains, ask the host geometry for the bodies
// there, add up the inside shares in a table with one record pointer per control volume, and build
// the output set from that table at the end. The host geometry is shared state:
// hold_field_host_geometry must have succeeded first, or the collectors return 0. Body references
// and table records belong to the collectors, which give them up before returning.
IGeometryDB* FieldHostGeometry = nullptr;

namespace {

IQVProject* field_project() { return FieldProject; }

// The constructor runs during static initialisation and stores the function, not the project, so a
// project bound later is still found when the function is called.
struct SBindBodyTriangles {
  SBindBodyTriangles() { BodyTriangleProject = field_project; }
};
SBindBodyTriangles BindBodyTriangles;

// An index at or past the count takes the default type. With a count of 3, subdomains 0 to 2 read
// their own record and 3 gets default_type, which is why the collectors loop up to and including
// the count.
int32_t subdomain_type(int32_t s) {
  return s < Geometries.count && Geometries.pGeom != nullptr ? Geometries.pGeom[s].type : Geometries.default_type;
}

// The host bodies of an array of interfaces, one reference each.
void add_host_bodies(const VARIANT* answer, std::vector<IUnknown*>* bodies) {
  ForEachArrayUnknown(answer, [bodies](IUnknown* element) {
    IUnknown* body = nullptr;
    // QueryInterface hands over a reference of its own, so the body outlives the array that the
    // caller clears. Elements that are not host bodies are skipped.
    if (SUCCEEDED(element->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body))) && body != nullptr)
      bodies->push_back(body);
  });
}

// The host bodies of every identifier in subdomain s, one reference each.
std::vector<IUnknown*> bodies_of(const int32_t* ids, int32_t count, int32_t s) {
  std::vector<IUnknown*> bodies;
  for (int32_t i = 0; i < count; ++i) {
    VARIANT answer;
    VariantInit(&answer);
    if (SUCCEEDED(FieldHostGeometry->GetBodies(ids[i], s, &answer))) add_host_bodies(&answer, &bodies);
    // Runs after a failed call too, which is why the variant is initialised before the request.
    VariantClear(&answer);
  }
  return bodies;
}

// The host bodies of every item object in subdomain s, one reference each.
std::vector<IUnknown*> bodies_of_items(IUnknown* const* items, int32_t count, int32_t s) {
  std::vector<IUnknown*> bodies;
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] == nullptr) continue;
    VARIANT answer;
    VariantInit(&answer);
    if (SUCCEEDED(FieldHostGeometry->GetItemBodies(items[i], s, &answer))) add_host_bodies(&answer, &bodies);
    VariantClear(&answer);
  }
  return bodies;
}

// The control volumes of subdomain s inside the bodies: each gets one
// entry, the sum over the bodies capped at its own volume.
bool collect_subdomain(const std::vector<IUnknown*>& bodies, int32_t s, std::vector<VOLUME_ID*>* table) {
  CTriangulatedGeometries geometries;
  const bool set = geometries.SetBodies(bodies.data(), int32_t(bodies.size()));
  const int32_t nCV = nCV_fluid + nCV_solid;
  std::vector<double> inside(size_t(nCV), 0.0);
  bool ok = set;
  // The summed figures are shares of a control volume, not volumes. A failed body clears ok, but
  // the loop goes on so that every body still releases what it collected.
  for (CTriangulatedBody* body : geometries.bodies) {
    body->keyBySubdomain = true;
    ok = body->Construct(s, false) && ok;
    for (int32_t v = 0; v < nCV && v < body->m_volumes.count; ++v) inside[size_t(v)] += body->m_volumes.data[v];
    body->ReleaseCollected();
  }
  // Leaves before the table is touched, so a subdomain with a failed body adds no entries.
  if (!ok) return false;
  for (int32_t v = 0; v < nCV; ++v) {
    const CV* cv = CV_arr != nullptr ? CV_arr[v] : nullptr;
    // The negated comparison also drops a NaN share. Control volumes of other subdomains are left
    // to the pass over their own subdomain.
    if (cv == nullptr || !(inside[size_t(v)] > 0.0) || cv_subdomain_index(cv) != s) continue;
    const double own = cv->get_volume();
    // Two overlapping bodies with shares 0.7 and 0.6 in a volume of 2.0 add up to 2.6, which is
    // capped to 2.0.
    if (!append_volume_entry(&(*table)[size_t(v)], 0, std::min(inside[size_t(v)] * own, own))) return false;
  }
  return true;
}

// Gives back the one reference per body that bodies_of or bodies_of_items took.
void release_all(std::vector<IUnknown*>* bodies) {
  for (IUnknown* body : *bodies) body->Release();
  bodies->clear();
}

}  // namespace

bool hold_field_host_geometry() {
  if (FieldHostGeometry != nullptr) return true;
  int32_t reserved = 0;
  if (FieldProject == nullptr || FAILED(FieldProject->GetGeometryDatabase(&FieldHostGeometry, &reserved)))
    FieldHostGeometry = nullptr;
  return FieldHostGeometry != nullptr;
}

// Clearing the pointer makes a repeated call harmless and lets the next hold ask the project
// again.
void release_field_host_geometry() {
  if (FieldHostGeometry != nullptr) FieldHostGeometry->Release();
  FieldHostGeometry = nullptr;
}

int32_t CollectBodyVolumes(const int32_t* ids, int32_t count, CVolumeIdMap* set) {
  const int64_t start = qv::clock_ms();
  if (FieldHostGeometry == nullptr || set == nullptr) return 0;
  set->Clear();
  if (ids == nullptr || count <= 0) return 0;
  std::vector<VOLUME_ID*> table;
  for (int32_t s = 0; s <= Geometries.count; ++s) {
    if (subdomain_type(s) == 2) continue;
    std::vector<IUnknown*> bodies = bodies_of(ids, count, s);
    if (bodies.empty()) continue;
    // Allocated at the first subdomain that has bodies and kept for the later ones, so an empty
    // table after the loop means that no body was found.
    if (table.empty()) table.assign(size_t(nCV_fluid + nCV_solid) + 1, nullptr);
    collect_subdomain(bodies, s, &table);
    release_all(&bodies);
  }
  slv_printf("\tAlgorithm takes %g sec\n", double(qv::clock_ms() - start) * 0.001);
  if (!table.empty()) {
    const int32_t nCV = nCV_fluid + nCV_solid;
    set->Build(table.data(), nCV, false);
    for (VOLUME_ID*& record : table)
      if (record != nullptr) {
        // The two arrays go before the record that holds their pointers, and all of it only after
        // Build has read the table.
        m_free(&record->body_id);
        m_free(&record->v);
        m_free(&record);
      }
    slv_printf("\tAlgorithm takes %g sec\n", double(qv::clock_ms() - start) * 0.001);
  }
  return 1;
}

int32_t CollectItemBodyVolumes(IUnknown* const* items, int32_t count, CVolumeIdMap* set) {
  if (FieldHostGeometry == nullptr || set == nullptr) return 0;
  set->Clear();
  if (items == nullptr || count <= 0) return 0;
  std::vector<VOLUME_ID*> table;
  bool ok = true;
  for (int32_t s = 0; ok && s <= Geometries.count; ++s) {
    if (subdomain_type(s) == 2) continue;
    std::vector<IUnknown*> bodies = bodies_of_items(items, count, s);
    if (bodies.empty()) continue;
    if (table.empty()) table.assign(size_t(nCV_fluid + nCV_solid) + 1, nullptr);
    // A failure ends the loop at its next test, after the references of this subdomain have been
    // released.
    ok = collect_subdomain(bodies, s, &table);
    release_all(&bodies);
  }
  // Bodies may have been found without any control volume inside them. Build is then skipped and
  // the cleared set counts as success.
  bool any = false;
  for (const VOLUME_ID* record : table) any = any || record != nullptr;
  if (ok && any) ok = set->Build(table.data(), nCV_fluid + nCV_solid, false);
  for (VOLUME_ID*& record : table)
    if (record != nullptr) {
      m_free(&record->body_id);
      m_free(&record->v);
      m_free(&record);
    }
  if (!ok) set->Clear();
  return ok ? 1 : 0;
}

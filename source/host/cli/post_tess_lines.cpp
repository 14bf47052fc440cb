/*
 * Tessellates bodies of the host model through the post document and reports the measures as JSON.
 * RunTessLine finds the bodies by name and passes them to one runner per line kind. Most runners
 * wrap a body or edge in a CEntityItem, from which TessellationOf obtains a tessellation object;
 * the runner with a triangle limit asks the document for the triangles directly. Triangles end up
 * in STriangleSums as flat floats, nine to a triangle, which yields count, area, volume and
 * bounding box.
 */
#include "host/cli/post_tess_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "host/cad/host_model.h"
#include "host/cad/host_modeler.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/wtext.h"
#include "post/document/CBodyTessellation.h"
#include "post/document/IPostDoc.h"
#include "postapi/IPostEntity.h"
#include "postapi/IPostTessellation.h"

namespace tevlor::post {

namespace {

using qv::ComPtr;

// An automation item of one host entity, as the post document's
// tessellation-object creators take it: slot 7 gives the entity.
class CEntityItem final : public qv::ComObject<IPostEntity> {
 public:
  // A null entity, or one without IDispatch, leaves the member empty; GetEntity then hands out
  // null and still returns S_OK.
  explicit CEntityItem(IUnknown* entity) {
    if (entity) entity->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(m_entity.out()));
  }
  HRESULT GetEntity(IDispatch** entity) override {
    if (!entity) return E_POINTER;
    *entity = m_entity.get();
    // The caller receives its own reference and has to release it.
    if (*entity) (*entity)->AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 private:
  ComPtr<IDispatch> m_entity;
};

// The values of a VT_ARRAY VARIANT of T.
template <class T>
std::vector<T> ArrayValues(const VARIANT& value) {
  // Copies the elements, so the VARIANT can be cleared afterwards. The element type is not checked
  // against T: the caller must name the right one, float for triangles and double for edge points.
  std::vector<T> out;
  if ((value.vt & VT_ARRAY) == 0 || !value.parray) return out;
  LONG upper = -1;
  SafeArrayGetUBound(value.parray, 1, &upper);
  void* data = nullptr;
  if (upper < 0 || SafeArrayAccessData(value.parray, &data) != S_OK) return out;
  const T* values = static_cast<const T*>(data);
  // The bound is that of the last element, counted from zero: an upper bound of 8 means nine
  // values. The -1 set at the start stands for an empty array.
  out.assign(values, values + upper + 1);
  SafeArrayUnaccessData(value.parray);
  return out;
}

struct STriangleSums {
  int64_t triangles = 0;
  double area = 0.0;
  double volume = 0.0;  // sum of c . n A / 3, n the triangle's mean vertex normal
  // The lowest x, y, z come first, then the highest; meaningless until `any` is set.
  std::array<double, 6> box{};
  bool any = false;

  void Add(const std::vector<float>& positions, const std::vector<float>& normals) {
    // Nine floats make a triangle; a remainder at the end is ignored.
    const size_t count = positions.size() / 9;
    for (size_t t = 0; t < count; ++t) {
      const float* p = &positions[9 * t];
      double e1[3], e2[3], c[3], n[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        e1[k] = double(p[3 + k]) - p[k];
        e2[k] = double(p[6 + k]) - p[k];
        c[k] = (double(p[k]) + p[3 + k] + p[6 + k]) / 3.0;
        // Without normals for this triangle `n` stays zero, so it adds to the area and the box but
        // not to the volume.
        if (normals.size() >= 9 * (t + 1))
          for (int v = 0; v < 3; ++v) n[k] += normals[9 * t + 3 * v + k];
      }
      const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
      const double a = 0.5 * std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      area += a;
      // Summed over a closed surface with outward normals, this gives the enclosed volume by the
      // divergence theorem. For a unit cube with a corner at the origin, each triangle of the face
      // x = 1 has c . n = 1 and area 0.5 and adds 1/6; the three far faces together give 1, the
      // three through the origin 0. Dividing by the length makes the summed normal a unit vector.
      if (length > 0.0) volume += (c[0] * n[0] + c[1] * n[1] + c[2] * n[2]) / length * a / 3.0;
      for (int v = 0; v < 3; ++v) AddPoint(p + 3 * v);
      ++triangles;
    }
  }
  // Triangles without normals: the normal from their corners' turn.
  void AddWound(const std::vector<float>& positions) {
    // The cross product goes to all three corners without being scaled, because Add normalises it.
    // Corners running counterclockwise seen from outside give an outward normal; a triangle of no
    // area gives a zero one and adds no volume.
    std::vector<float> normals(positions.size());
    for (size_t t = 0; t + 9 <= positions.size(); t += 9) {
      const float* p = &positions[t];
      const float e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
      const float e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
      const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) normals[t + 3 * v + k] = n[k];
    }
    Add(positions, normals);
  }
  void AddPoint(const float* p) {
    for (int k = 0; k < 3; ++k) {
      if (!any || p[k] < box[k]) box[k] = p[k];
      if (!any || p[k] > box[3 + k]) box[3 + k] = p[k];
    }
    // Set after the loop, so that the first point fills all three axes; set inside, it would leave
    // y and z compared with the initial zeros.
    any = true;
  }
  void Put(Json* out) const {
    (*out)["triangles"] = triangles;
    (*out)["area"] = area;
    (*out)["volume"] = volume;
    (*out)["box"] = any ? Json(box) : Json::array();
  }
};

// The diagonal of the box around all bodies, or 0 for a model without bodies. The first body seeds
// the box, so the initial zeros do not stretch it towards the origin.
double ModelSize(const qvhost::CHostModel& model) {
  std::array<double, 6> box{};
  bool first = true;
  for (const auto& body : model.Bodies()) {
    for (int k = 0; k < 3; ++k) {
      box[k] = first ? body.box[k] : std::min(box[k], body.box[k]);
      box[3 + k] = first ? body.box[3 + k] : std::max(box[3 + k], body.box[3 + k]);
    }
    first = false;
  }
  return std::sqrt(std::pow(box[3] - box[0], 2) + std::pow(box[4] - box[1], 2) + std::pow(box[5] - box[2], 2));
}

// The modeler bodies of the named body, or of every body for "all".
std::vector<ComPtr<IHostModelerBody>> BodiesNamed(const qvhost::CHostModel& model, const std::string& name,
                                                  bool allowAll) {
  std::vector<ComPtr<IHostModelerBody>> bodies;
  // Where "all" is not allowed, it is looked up like any other body name.
  const bool all = allowAll && name == "all";
  // The size is that of the whole model, even when a single body is asked for.
  const double size = ModelSize(model);
  for (const auto& body : model.Bodies())
    if (all || body.name == qv::from_utf8(name))
      bodies.push_back(ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(body.solid, size)));
  return bodies;
}

// The document's tessellation object over one entity: from a body (slot
// 50) or an edge (slot 51).
ComPtr<IPostTessellation> TessellationOf(IPostDoc* doc, IUnknown* entity, bool edge, HRESULT* hr) {
  // `hr` is the list creator's code alone. The result can be null with S_OK in it, when the list
  // lacks the tessellation interface, so callers test the pointer.
  ComPtr<IPostTessellation> tess;
  auto item = ComPtr<IPostEntity>::attach(new CEntityItem(entity));
  ComPtr<IUnknown> list;
  *hr = edge ? doc->MakeEntityListFromObject(item.get(), list.out()) : doc->MakeEntityListFromEntity(item.get(), list.out());
  if (*hr == S_OK && list) list->QueryInterface(IID_IPostTessellation, reinterpret_cast<void**>(tess.out()));
  return tess;
}

bool RunTess(IPostDoc* doc, const std::vector<ComPtr<IHostModelerBody>>& bodies, SLineReport* report,
             std::string* reason) {
  STriangleSums sums;
  for (const auto& body : bodies) {
    HRESULT hr = S_OK;
    ComPtr<IPostTessellation> tess = TessellationOf(doc, body.get(), false, &hr);
    if (!tess) {
      *reason = "the post document made no tessellation object";
      report->result = hr;
      return false;
    }
    // Set before tessellating; the normals that GetTriangles returns feed the volume in Add.
    tess->SetNormalOptions(VARIANT_TRUE, VARIANT_FALSE);
    LONG count = 0;
    hr = tess->TessellateBodies(&count);
    VARIANT positions, normals;
    // Both are initialised before any call can fail, because VariantClear runs on them in either
    // case.
    VariantInit(&positions);
    VariantInit(&normals);
    if (hr == S_OK) hr = tess->GetTriangles(&positions, &normals);
    if (hr == S_OK) sums.Add(ArrayValues<float>(positions), ArrayValues<float>(normals));
    VariantClear(&positions);
    VariantClear(&normals);
    report->result = hr;
  }
  sums.Put(&report->out);
  return true;
}

// The document's triangles of one body (slot 7) with N as the triangle
// limit: the holder hands out at most 10 N triangles, three records each.
bool RunTessBody(IPostDoc* doc, IHostModelerBody* body, LONG limit, SLineReport* report, std::string* reason) {
  ComPtr<IUnknown> holder;
  const HRESULT hr = doc->TessellateBody(body, limit, holder.out());
  report->result = hr;
  ComPtr<IBodyTessellation> triangles;
  if (hr != S_OK || !holder ||
      holder->QueryInterface(IID_IBodyTessellation, reinterpret_cast<void**>(triangles.out())) != S_OK) {
    *reason = "the post document made no triangles of the body";
    return false;
  }
  // Room for 10 N triangles of three records and one triangle more: N = 2 gives 63 records.
  // GetPoints receives no buffer size, so this bound has to match what the holder can write.
  std::vector<SVertexRecord> records(static_cast<size_t>(30) * static_cast<size_t>(limit) + 3);
  LONG count = 0;
  triangles->GetPoints(&count, records.data());
  // A count outside the buffer is treated as no records, which keeps the loop below within it.
  if (count < 0 || static_cast<size_t>(count) > records.size()) count = 0;
  std::vector<float> positions;
  positions.reserve(3 * static_cast<size_t>(count));
  // Three records give nine floats, the layout that STriangleSums expects.
  for (LONG i = 0; i < count; ++i) positions.insert(positions.end(), {records[i].x, records[i].y, records[i].z});
  STriangleSums sums;
  sums.AddWound(positions);
  report->out["records"] = count;
  sums.Put(&report->out);
  return true;
}

bool RunTessFaces(IPostDoc* doc, IHostModelerBody* body, SLineReport* report, std::string* reason) {
  HRESULT hr = S_OK;
  ComPtr<IPostTessellation> tess = TessellationOf(doc, body, false, &hr);
  if (!tess) {
    *reason = "the post document made no tessellation object";
    report->result = hr;
    return false;
  }
  LONG faces = 0;
  double tolerance = 0.0;
  hr = tess->GetBodyFaceCount(body, &faces, &tolerance);
  Json triangles = Json::array();
  // Faces are numbered from 1. If the face count failed, the loop does not start and the list
  // stays empty, with the code in `result`.
  for (LONG f = 1; hr == S_OK && f <= faces; ++f) {
    LONG count = 0;
    tess->GetBodyFaceTriangleCount(body, f, &count);
    triangles.push_back(count);
  }
  report->result = hr;
  report->out["faces"] = faces;
  report->out["tolerance"] = tolerance;
  report->out["triangles"] = std::move(triangles);
  return true;
}

bool RunEdges(IPostDoc* doc, IHostModelerBody* body, SLineReport* report, std::string* /*reason*/) {
  LONG count = 0;
  body->GetEdgeCount(&count);
  std::vector<IHostEdge*> edges(static_cast<size_t>(std::max<LONG>(count, 0)), nullptr);
  // After a failure the pointers are reset to null, so the loop neither uses nor releases them.
  if (count > 0 && body->GetEdges(count, edges.data()) != S_OK) std::fill(edges.begin(), edges.end(), nullptr);
  Json list = Json::array();
  double total = 0.0;
  for (IHostEdge* edge : edges) {
    if (!edge) continue;
    HRESULT hr = S_OK;
    ComPtr<IPostTessellation> tess = TessellationOf(doc, edge, true, &hr);
    LONG points = 0;
    double length = 0.0;
    if (tess && tess->TessellateEdge(&points) == S_OK) {
      VARIANT values;
      VariantInit(&values);
      LONG n = 0;
      if (tess->GetEdgePoints(&values, &n) == S_OK) {
        const std::vector<double> p = ArrayValues<double>(values);
        // Adds the distance from each point to the one before, hence the start at the second
        // point. The points (0,0,0), (3,4,0), (3,4,2) give 5 + 2 = 7.
        for (size_t i = 3; i + 2 < p.size(); i += 3)
          length += std::sqrt(std::pow(p[i] - p[i - 3], 2) + std::pow(p[i + 1] - p[i - 2], 2) +
                              std::pow(p[i + 2] - p[i - 1], 2));
      }
      VariantClear(&values);
    }
    // An edge that could not be tessellated is still listed, with zeros.
    list.push_back(Json{{"points", points}, {"length", length}});
    total += length;
    // The references that came with GetEdges are given back here, once per edge.
    edge->Release();
  }
  report->result = 0;
  report->out["edges"] = std::move(list);
  report->out["length"] = total;
  return true;
}

}  // namespace

bool RunTessLine(IPostDoc* doc, const std::shared_ptr<qvhost::CHostModel>& model, const SLine& line,
                 SLineReport* report, std::string* reason) {
  if (!doc || !model) {
    *reason = "no active post document with a model";
    return false;
  }
  const std::string& name = line.args[0].text;
  // `all` is allowed for Tess alone; the other kinds work on the first body of that name.
  const auto bodies = BodiesNamed(*model, name, line.kind == ELineKind::kTess);
  if (bodies.empty()) {
    *reason = "the model has no body " + ("\"" + name + "\"");
    return false;
  }
  switch (line.kind) {
    case ELineKind::kTess: return RunTess(doc, bodies, report, reason);
    case ELineKind::kTessBody:
      // std::stol throws on a text that is no number, so N must be numeric by the time the line
      // gets here.
      return RunTessBody(doc, bodies.front().get(), std::stol(line.args[1].text), report, reason);
    case ELineKind::kTessFaces: return RunTessFaces(doc, bodies.front().get(), report, reason);
    case ELineKind::kEdges: return RunEdges(doc, bodies.front().get(), report, reason);
    default: break;
  }
  *reason = "not a tessellation line";
  return false;
}

}  // namespace tevlor::post

#include "host/cli/post_cut_lines.h"

#include <cmath>
#include <cstdlib>

#include "host/addin/qv_project.h"
#include "host/cad/host_configuration.h"
#include "host/cad/host_document.h"
#include "platform/win/wtext.h"
#include "post/render/CTessData.h"

namespace tevlor::post {

namespace {

// The buffers are the module's objects: the command reads their fields and
// deletes them through their virtual destructor, but has no type
// information of the class (the module keeps its symbols to itself), so
// the sanitizer's dynamic-type check is left out where they are touched.
#define QV_MODULE_OBJECTS __attribute__((no_sanitize("vptr")))

// The holder of one call; the buffers it received are deleted with it.
class CHolder {
 public:
  CHolder() = default;
  CHolder(const CHolder&) = delete;
  CHolder& operator=(const CHolder&) = delete;
  QV_MODULE_OBJECTS ~CHolder() {
    for (CTessDataArray* array : {&holder.fluid, &holder.solid, &holder.porous}) {
      for (intptr_t i = 0; i < array->size; ++i) delete array->data[i];
      std::free(array->data);
    }
  }
  CCutTessHolder holder;
};

// The area of the buffer's triangles, from its float64 positions when it
// has them.
QV_MODULE_OBJECTS double TriangleArea(const CTessData& buffer) {
  double area = 0.0;
  for (int32_t t = 0; t + 2 < buffer.nX; t += 3) {
    double p[3][3];
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 3; ++c)
        p[v][c] = buffer.Xd ? buffer.Xd[3 * (t + v) + c] : buffer.X ? buffer.X[3 * (t + v) + c] : 0.0;
    const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  return area;
}

QV_MODULE_OBJECTS Json RegionItems(const CTessDataArray& array, const qvhost::CQVProject& project) {
  Json items = Json::array();
  const auto& geometries = project.Geometries();
  for (intptr_t i = 0; i < array.size; ++i) {
    const CTessData* buffer = array.data[i];
    Json item;
    item["item"] = i;
    item["body"] = static_cast<size_t>(i) < geometries.size() ? qv::to_utf8(geometries[static_cast<size_t>(i)].name) : "";
    item["vertices"] = buffer ? buffer->nX : 0;
    item["area"] = buffer ? TriangleArea(*buffer) : 0.0;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

bool RunCutTessLine(GetOglDataFn getOglData, qv::host::HostDocument* host, const SLine& line, SLineReport* report,
                    std::string* reason) {
  SCutTessArgs args;
  if (!ParseCutTess(line, &args, reason)) return false;
  if (getOglData == nullptr) {
    *reason = "the module does not export get_ogl_data";
    return false;
  }
  const qvhost::CQVProject* project = host ? host->project() : nullptr;
  if (project == nullptr) {
    *reason = "no active document with a project";
    return false;
  }
  const auto& domain = project->Domain();
  CHolder call;
  CCutTessHolder& holder = call.holder;
  for (int i = 0; i < 6; ++i) holder.clipBox[i] = args.hasBox ? args.box[i] : domain[static_cast<size_t>(i)];
  for (int a = 0; a < 3; ++a) holder.point[a] = (domain[2 * static_cast<size_t>(a)] + domain[2 * static_cast<size_t>(a) + 1]) / 2;
  holder.point[args.axis] = args.value;
  holder.normal[args.axis] = 1.0;
  holder.axis[(args.axis + 1) % 3] = 1.0;
  const int answer = getOglData(host, host->active_configuration(), &holder, 0);
  report->result = answer;
  if (answer != 0) {
    *reason = "the post document filled no sections";
    return false;
  }
  Json& regions = report->out["regions"];
  regions["fluid"] = RegionItems(holder.fluid, *project);
  regions["solid"] = RegionItems(holder.solid, *project);
  regions["porous"] = RegionItems(holder.porous, *project);
  return true;
}

}  // namespace tevlor::post

// The JSON object of `tevlor post --json` (see post_json.h).
#include "host/cli/post_json.h"

namespace tevlor::post {

namespace {

// Turns the host's plain report structures into one JSON object. PostJson adds the keys one by one
// and leaves nested lists to the helpers; ordered_json keeps insertion order, so the order of the
// statements is the order of the output. Missing data takes one of two forms, which readers of the
// output must tell apart: some sections are written as null, while menus, view, render_thread,
// vobjs and legend are left out altogether. An optional is tested for presence and not for its
// value, so a stored 0 is written as 0.
template <class T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json FieldLinkJson(const SFieldLinkReport& link) {
  // An unknown link keeps the same four keys with null values, so its shape does not change and
  // its default zeros are not mistaken for real answers.
  if (!link.known) return Json{{"ok", nullptr}, {"error", nullptr}, {"bound", nullptr}, {"copy", nullptr}};
  return Json{{"ok", link.ok}, {"error", link.error}, {"bound", link.bound}, {"copy", link.copy}};
}

Json DocumentsJson(const std::vector<SDocumentReport>& documents) {
  // Starting from an explicit array makes an empty list print as [] and not as null.
  Json list = Json::array();
  for (const SDocumentReport& d : documents) {
    Json configurations = Json::array();
    for (const SConfigurationReport& c : d.configurations)
      configurations.push_back(
          Json{{"name", c.name}, {"active", c.active ? 1 : 0}, {"field_link", FieldLinkJson(c.fieldLink)}});
    Json toggles = Json::object();
    // JSON keys must be strings, so the toggle numbers are converted. The map is sorted by number,
    // which puts 2 before 10: {2: 1, 10: 0} becomes {"2": 1, "10": 0}.
    for (const auto& [toggle, on] : d.displayToggles) toggles[std::to_string(toggle)] = on;
    // Braces in which each element is a pair that begins with a string become an object; that is
    // why the lists inside are built as arrays beforehand.
    list.push_back(Json{{"title", d.title},
                        {"type", d.type},
                        {"configurations", std::move(configurations)},
                        {"display_toggles", std::move(toggles)}});
  }
  return list;
}

Json MenusJson(const std::vector<SMenuReport>& menus) {
  Json list = Json::array();
  for (const SMenuReport& m : menus)
    list.push_back(Json{{"type", m.type}, {"path", m.path}, {"position", m.position}, {"text", m.text},
                        {"callback", m.callback}});
  return list;
}

Json TreeJson(const std::optional<std::vector<STreeItemReport>>& tree) {
  // No tree gives null, while a tree without items gives [].
  if (!tree) return nullptr;
  return TreeItemsJson(*tree);
}

Json LinesJson(const std::vector<SLineReport>& lines) {
  Json list = Json::array();
  for (const SLineReport& l : lines)
    list.push_back(Json{{"line", l.line}, {"ok", l.ok ? 1 : 0}, {"result", OrNull(l.result)}, {"out", l.out}});
  return list;
}

Json ResultsJson(const std::optional<SResultsReport>& results) {
  if (!results) return nullptr;
  const SResultsReport& r = *results;
  return Json{{"loaded", r.loaded},         {"data_loaded", r.dataLoaded}, {"kind", r.kind},
              {"iteration", r.iteration},   {"time", r.time},              {"path", r.path},
              {"mesh_uuid", r.meshUuid},    {"parameters", r.parameters}};
}

}  // namespace

// Also used by RunMenuLine for the tree line, so a change of keys here shows in that line's output
// as well as in the report.
Json TreeItemsJson(const std::vector<STreeItemReport>& tree) {
  Json list = Json::array();
  for (const STreeItemReport& t : tree)
    list.push_back(Json{{"kind", t.kind}, {"id", t.id}, {"name", t.name}, {"order", t.order}, {"hidden", t.hidden},
                        {"uid", t.uid}});
  return list;
}

Json PostJson(const SPostReport& report) {
  Json j;
  j["init"] = OrNull(report.init);
  j["exit"] = report.exit;
  // The object is always written; its two values become null independently of each other.
  j["addin_link"] = Json{{"ok", OrNull(report.addinOk)}, {"error", OrNull(report.addinError)}};
  Json defs = Json::array();
  for (const SAttributeDefReport& d : report.attributeDefs) defs.push_back(Json{{"name", d.name}, {"params", d.params}});
  j["attribute_defs"] = std::move(defs);
  Json toolbars = Json::array();
  for (const SToolbarReport& t : report.toolbars) toolbars.push_back(Json{{"title", t.title}, {"buttons", t.buttons}});
  j["toolbars"] = std::move(toolbars);
  // The flag decides and not the list: with the flag set and no menus recorded, the key holds [].
  if (report.withMenus) j["menus"] = MenusJson(report.menus);
  j["documents"] = DocumentsJson(report.documents);
  j["tree"] = TreeJson(report.tree);
  Json prompts = Json::array();
  for (const SPromptReport& p : report.prompts) prompts.push_back(Json{{"text", p.text}, {"answer", p.answer}});
  j["prompts"] = std::move(prompts);
  j["lines"] = LinesJson(report.lines);
  j["results"] = ResultsJson(report.results);
  // the stored post document
  j["post_file"] = report.postFile ? Json{{"version", report.postFile->version},
                                          {"result", report.postFile->result},
                                          {"bytes", report.postFile->bytes}}
                                   : Json(nullptr);
  // the host's attribute instances
  j["attributes"] = report.attributes;
  // the host views' pictures
  if (report.view) {
    const SViewReport& v = *report.view;
    // Within a view that is present, domain_px is still written as null when there is no domain,
    // unlike the view key itself.
    j["view"] = Json{{"size", Json::array({v.width, v.height})},
                     {"orient", v.orient},
                     {"domain_px", v.domainPx ? Json(*v.domainPx) : Json(nullptr)}};
  }
  if (report.renderThread) {
    const SRenderThreadReport& r = *report.renderThread;
    // The shared value is written as true or false, while the other three stay numbers.
    j["render_thread"] = Json{{"started", r.started}, {"shared", r.shared != 0}, {"compiled", r.compiled},
                              {"on_caller", r.onCaller}};
  }
  // visualization objects
  if (report.vobjs) {
    // An empty list of objects still writes the key with []; only an absent list leaves it out.
    Json objects = Json::array();
    for (const SVobjReport& o : *report.vobjs)
      objects.push_back(Json{{"name", o.name}, {"kind", o.kind}, {"hidden", o.hidden}, {"list", o.list}});
    j["vobjs"] = std::move(objects);
  }
  // the legend of the active view
  if (report.legend) {
    const SLegendReport& l = *report.legend;
    Json colours = Json::array();
    // Each colour becomes an array of three numbers. The floats are widened to double, so 0.1f
    // prints with the digits of its nearest float, about 0.10000000149.
    for (const auto& rgb : l.colours) colours.push_back(Json::array({rgb[0], rgb[1], rgb[2]}));
    j["legend"] = Json{{"levels", l.levels}, {"min", l.min}, {"max", l.max}, {"colours", std::move(colours)}};
  }
  // the plots of the active post document
  if (report.plots) {
    Json plots = Json::array();
    for (const SPlotReport& p : *report.plots)
      plots.push_back(Json{{"key", p.key}, {"kind", p.kind}, {"stale", p.stale}, {"portions", p.portions},
                           {"triangles", p.triangles}, {"vectors", p.vectors}, {"isolines", p.isolines},
                           {"longest_arrow", p.longestArrow}, {"arrow_length", p.arrowLength}});
    j["plots"] = std::move(plots);
  } else {
    // Unlike vobjs and legend, a missing plot list is written out as null, so this key is always
    // there.
    j["plots"] = nullptr;
  }
  return j;
}

}  // namespace tevlor::post

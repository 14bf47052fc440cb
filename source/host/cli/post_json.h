// The JSON object `tevlor post --json` prints at its end (also on exit 1):
// what the host recorded of the module's start, its documents and the
// lines the script ran.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevlor::post {

using Json = nlohmann::ordered_json;

struct SFieldLinkReport {
  bool known = false;  // the module told it; otherwise every value is null
  int32_t ok = 0, error = 0, bound = 0;
  std::string copy;
};

struct SConfigurationReport {
  std::string name;
  bool active = false;
  SFieldLinkReport fieldLink;
};

struct SDocumentReport {
  std::string title;
  int32_t type = 0;  // 1 part, 2 assembly, 3 drawing
  std::vector<SConfigurationReport> configurations;
  std::map<int32_t, int32_t> displayToggles;  // the active view's host display toggles: number -> 0 or 1
};

struct SMenuReport {
  int32_t type = 0;
  std::string path;
  int32_t position = -1;
  std::string text, callback;
};

struct SToolbarReport {
  std::string title;
  std::vector<std::string> buttons;
};

struct SAttributeDefReport {
  std::string name;
  std::vector<std::string> params;
};

struct STreeItemReport {
  int32_t kind = -1;  // -1: no feature
  int32_t id = 0;
  std::string name;
  int32_t order = 0;
  int32_t hidden = 0;
  std::string uid;  // the feature's identifier; empty for no feature
};

struct SPromptReport {
  std::string text;
  int32_t answer = 0;
};

// The loaded results of the active post document.
struct SResultsReport {
  int32_t loaded = 0, dataLoaded = 0, kind = 0, iteration = 0;
  double time = 0.0;
  std::string path, meshUuid;
  int32_t parameters = 0;
};

struct SLineReport {
  std::string line;
  bool ok = false;                // ran to its end
  std::optional<int64_t> result;  // null when none
  Json out = Json::object();      // the line's values by name
};

// The last reading of the active configuration's stored post document.
struct SPostFileReport {
  int32_t version = 0;
  int32_t result = 0;  // 0 read whole, 1 unreadable (kept as .bad)
  uint64_t bytes = 0;
};

// --- the host views' pictures ---
struct SViewReport {
  int32_t width = 0, height = 0;
  std::string orient;
  std::optional<std::array<int32_t, 4>> domainPx;  // null without results' domain
};
struct SRenderThreadReport {
  int32_t started = 0, shared = 0, compiled = 0, onCaller = 0;
};

// --- visualization objects ---
struct SVobjReport {
  std::string name;
  int32_t kind = 0, hidden = 0, list = 0;
};

// --- the legend of the active view ---
struct SLegendReport {
  int32_t levels = 0;
  double min = 0.0, max = 0.0;
  std::vector<std::array<float, 3>> colours;  // per band, the out-of-range band last
};

// --- the plots of the active post document ---
struct SPlotReport {
  std::string key;
  int32_t kind = 0, stale = 1, portions = 0, triangles = 0;
  // --- vectors and isolines of the plot's last drawing ---
  int32_t vectors = 0, isolines = 0;
  double longestArrow = 0.0, arrowLength = 0.0;
};

struct SPostReport {
  std::optional<int32_t> init;    // null when InitUserDLL3 was not called
  int32_t exit = 0;
  std::optional<int32_t> addinOk, addinError;  // null when the module does not tell
  std::vector<SAttributeDefReport> attributeDefs;
  std::vector<SToolbarReport> toolbars;
  bool withMenus = false;
  std::vector<SMenuReport> menus;
  std::vector<SDocumentReport> documents;
  std::optional<std::vector<STreeItemReport>> tree;  // null when the main add-in gives none
  std::vector<SPromptReport> prompts;
  std::vector<SLineReport> lines;
  std::optional<SResultsReport> results;  // null without an active post document
  // the stored post document: null when no file was read
  std::optional<SPostFileReport> postFile;
  // the attribute instances of the active document's model: [{definition,
  // entity {kind, body, face}, params}]; null without an active document
  Json attributes;
  // the host views' pictures: null when the views do not draw
  std::optional<SViewReport> view;
  std::optional<SRenderThreadReport> renderThread;
  // the active view's visualization objects: null without an active view
  std::optional<std::vector<SVobjReport>> vobjs;
  // the legend of the active view: null when the view has no model view
  std::optional<SLegendReport> legend;
  // the plots of the active post document: null without one
  std::optional<std::vector<SPlotReport>> plots;
};

Json PostJson(const SPostReport& report);

// --- the feature tree ---
// The items as the JSON's `tree` lists them.
Json TreeItemsJson(const std::vector<STreeItemReport>& tree);

}  // namespace tevlor::post

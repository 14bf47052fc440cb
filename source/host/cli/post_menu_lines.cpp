// The feature tree's lines of `tevlor post` (see post_menu_lines.h).
#include "host/cli/post_menu_lines.h"

#include "host/cad/host_feature_tree.h"
#include "host/cli/tevlor_args.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"

namespace tevlor::post {

namespace {

std::string InLine(const SLine& line) { return "line \"" + line.text + "\": "; }

// The kinds the document keeps in no map of its own (isosurfaces, mesh
// display, injections, report): their word stands as the identifier.
bool IsMaplessKind(int32_t kind) { return kind == 7 || kind == 10 || kind == 13 || kind == 14; }

// The identifier of the line's feature, or false (with the reason) when
// the tree shows none of that kind under the name or key.
bool FeatureOf(const SLine& line, const SMenuArgs& args, std::wstring* id, std::string* reason) {
  id->clear();
  if (!args.hasFeature) return true;
  *id = qv::host::FeatureIdByName(args.kind, qv::from_utf8(args.feature));
  if (id->empty() && IsMaplessKind(args.kind)) *id = qv::from_utf8(args.feature);
  if (!id->empty()) return true;
  *reason = InLine(line) + "the tree shows no feature of kind " + std::to_string(args.kind) + " named or keyed \"" +
            args.feature + "\"";
  return false;
}

Json MenuJson(const std::vector<qv::host::SContextMenuEntry>& entries) {
  Json menu = Json::array();
  for (const qv::host::SContextMenuEntry& e : entries) menu.push_back(Json{{"id", e.id}, {"text", qv::to_utf8(e.text)}});
  return menu;
}

}  // namespace

std::vector<STreeItemReport> FeatureTreeReport() {
  std::vector<STreeItemReport> tree;
  for (const qv::host::SFeatureTreeMember& m : qv::host::FeatureTreeMembers())
    tree.push_back({m.kind, m.id, qv::to_utf8(m.name), m.order, m.hidden, qv::to_utf8(m.identifier)});
  return tree;
}

int RunMenuLine(IPostDoc* doc, const SLine& line, SLineReport* report, std::string* reason) {
  if (line.kind == ELineKind::kTree) {
    report->out["tree"] = TreeItemsJson(FeatureTreeReport());
    return kExitDone;
  }
  SMenuArgs args;
  if (!ParseMenuLine(line, &args, reason)) return kExitUsage;
  if (doc == nullptr) {
    *reason = InLine(line) + "no active post document";
    return kExitFailed;
  }
  std::wstring id;
  if (!FeatureOf(line, args, &id, reason)) return kExitUsage;
  if (line.kind == ELineKind::kMenu) {
    std::vector<qv::host::SContextMenuEntry> entries;
    report->result = qv::host::FeatureTreeMenu(doc, args.kind, args.hasFeature ? &id : nullptr, &entries);
    report->out["menu"] = MenuJson(entries);
    return kExitDone;
  }
  const qv::host::SChosenEntry chosen = qv::host::ChooseFeatureTreeEntry(doc, args.command, args.kind, id);
  report->result = chosen.result;
  report->out["handled"] = chosen.handled ? 1 : 0;
  report->out["tree_deleted"] = chosen.treeDeleted ? 1 : 0;
  return kExitDone;
}

}  // namespace tevlor::post

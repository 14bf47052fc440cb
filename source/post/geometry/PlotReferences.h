// The reference list's host bindings: binding a plot's stored references
// to live host entities again and selecting them in the host model, and
// releasing the bindings. Lost references are reported once per call
// (the plot's name, ":\n" and message 90).
#pragma once

class CDoc;
class CQVPostRefPlot;
class CRefItem;

class CRefList {
 public:
  // Binds the plot's references by their types and selects them in the
  // host model (the selection is cleared first unless `append`); the plot's
  // own coordinate system is selected too. 1 when nothing was lost.
  static int BindReferences(CDoc* doc, CQVPostRefPlot* plot, int append);
  // Releases every bound entity.
  static void UnbindReferences(CQVPostRefPlot* plot);
  // Binds one item by resolving its id, then (type 1, or `askProject`) by
  // asking the project; true when bound.
  static bool ResolveItem(CDoc* doc, CRefItem* item, bool askProject);
};

// A model view for the plot-mode tests: it answers the parameter queries
// from a table of the loaded results (which regions exist, the attributes
// of the contours, isolines and vectors parameters, the advanced mesh
// setting) and counts the allowance queries. Its allowed modes follow the
// model view's rule: a region that exists shows a mode whose parameter
// has the region's attribute (1 solid, 2 fluid and porous); the mesh when
// the advanced mesh setting is on.
#pragma once

#include <set>
#include <vector>

#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace qvtest {

struct SFakeResults {
  bool solids = false;
  bool porous = false;
  std::set<int> contours = {2};  // the contours parameter's attributes
  std::set<int> isolines = {2};
  std::set<int> vectors = {2};
  bool advancedMesh = false;
};

class FakeModelView : public CModelView {
 public:
  // A view the document lists (the document owns it from now on).
  static FakeModelView* AddTo(CDoc* doc) {
    auto* host = reinterpret_cast<IHostModelView*>(doc);  // a key only, never called
    auto* view = new FakeModelView(doc, host);
    doc->AddView(host, view);
    doc->SelectView(host);
    return view;
  }
  static void RemoveFrom(CDoc* doc) { doc->RemoveView(reinterpret_cast<IHostModelView*>(doc)); }

  int GetAllowedPlotModes(int key) override {
    ++allowanceQueries;
    const bool exists = key == 0 || (key == 1 && results.solids) || (key == 2 && results.porous);
    if (!exists) return 0;
    const int r = key == 1 ? 1 : 2;
    const bool contours = results.contours.count(r) != 0;
    const bool isolines = (Settings().isolinesFlag != 0 ? results.contours : results.isolines).count(r) != 0;
    const bool vectors = results.vectors.count(r) != 0 && (Settings().vectorsFlag == 0 || contours);
    return (contours ? kPlotModeContours : 0) | (isolines ? kPlotModeIsolines : 0) | (vectors ? kPlotModeVectors : 0) |
           (results.advancedMesh ? kPlotModeAdvancedMesh : 0);
  }
  int GetContoursParamAttr1() override { return Has(results.contours, 1); }
  int GetContoursParamAttr2() override { return Has(results.contours, 2); }
  int GetContoursParamAttr3() override { return Has(results.contours, 3); }
  int GetContoursParamAttr22() override { return Has(results.contours, 22); }
  int GetIsolinesParamAttr1() override { return Has(results.isolines, 1); }
  int GetIsolinesParamAttr2() override { return Has(results.isolines, 2); }
  int GetIsolinesParamAttr3() override { return Has(results.isolines, 3); }
  int GetVectorsParamAttr1() override { return Has(results.vectors, 1); }
  int GetVectorsParamAttr2() override { return Has(results.vectors, 2); }

  SFakeResults results;
  int allowanceQueries = 0;

 private:
  FakeModelView(CDoc* doc, IHostModelView* host) : CModelView(doc, host) {}
  static int Has(const std::set<int>& attributes, int attribute) { return attributes.count(attribute) ? 1 : 0; }
};

}  // namespace qvtest

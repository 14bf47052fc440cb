// A feature class of the tests: the plot base with one stored field of its
// own, completed into a final object as the module's feature classes are.
// It logs its destruction and the unbinding of its references.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/plots/CQVPostPlot.h"
#include "postapi/IQVPostPlot.h"

namespace qvtest {

class TestFeature : public CQVPostPlot, public CPostDispatch<IQVPostPlot> {
 public:
  using MainInterface = IQVPostPlot;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~TestFeature() override {
    if (destroyed) destroyed->push_back(identifier);
  }
  void Serialize(CArchive& ar) override {
    CQVPostPlot::Serialize(ar);
    ar.Exchange(extra);
  }
  void UnbindReferences() override {
    ++unbinds;
    if (unbindLog) unbindLog->push_back(identifier);
  }
  TestFeature& operator=(const TestFeature& source) {
    CQVPostPlot::operator=(source);
    extra = source.extra;
    destroyed = source.destroyed;
    copiedFrom = &source;
    return *this;
  }

  QV_POST_PLOT_LEVEL_A

  int32_t extra = 0;  // stored after the plot base
  int unbinds = 0;
  std::vector<std::wstring>* destroyed = nullptr;
  std::vector<std::wstring>* unbindLog = nullptr;
  const TestFeature* copiedFrom = nullptr;

 protected:
  TestFeature() = default;
};

// A new feature (one reference, the caller's) with its key and order.
inline TestFeature* NewTestFeature(const std::wstring& key, int32_t order = 0,
                                   std::vector<std::wstring>* destroyed = nullptr, int32_t kind = 0) {
  TestFeature* f = CreatePostFeature<TestFeature>();
  f->identifier = key;
  f->order = order;
  f->destroyed = destroyed;
  f->kind = kind;
  return f;
}

// The test class of a feature the map or the document holds.
inline TestFeature* AsTest(CQVPostPlot* feature) { return dynamic_cast<TestFeature*>(feature); }

}  // namespace qvtest

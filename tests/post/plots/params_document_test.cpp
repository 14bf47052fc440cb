// The XY plot and the parameter features in the document: their maps store
// and load through the kinds' factories (kind 3 keeps its kind), a stored
// document loads and stores back to the same bytes, and the old records of
// the record format become features of their classes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/hex_bytes.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/params_test_support.h"
#include "post/plots/plot_fixture.h"

namespace qvtest {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes StoreFeatures(CDoc* doc) {
  Bytes out;
  CArchive ar(out);
  EXPECT_EQ(doc->SerializeFeatures(&ar, 302), S_OK);
  return out;
}

void LoadFeatures(CDoc* doc, const Bytes& bytes) {
  CArchive ar{std::span<const uint8_t>(bytes)};
  EXPECT_EQ(doc->SerializeFeatures(&ar, 302), S_OK);
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
}

CQVPostPlot* Only(CDoc* doc, int kind) {
  CQVPostPlot* found = nullptr;
  int count = 0;
  doc->MapOfKind(kind)->ForEach([&](const std::wstring&, CQVPostPlot* f) {
    found = f;
    ++count;
  });
  return count == 1 ? found : nullptr;
}

TEST_F(PlotTest, ParameterFeaturesAndXYPlotsStoreAndLoadWithTheDocument) {
  CDoc* doc = doc_ = MakeDocInFolder();
  for (int kind : {2, 3, 5, 6}) {
    CQVPostPlot* feature = CDoc::FactoryOfKind(kind)();
    ASSERT_NE(feature, nullptr) << kind;
    feature->identifier = L"F" + std::to_wstring(kind);
    if (auto* xy = dynamic_cast<CQVPostXYPlot*>(feature)) xy->parameterNames = {L"Pressure"};
    if (auto* params = dynamic_cast<CQVPostParamsPlot*>(feature)) params->showTable = 1;
    doc->AddFeature(kind, feature);
    feature->Release();
  }
  const Bytes first = StoreFeatures(doc);
  CDoc* other = MakeDocInFolder();
  LoadFeatures(other, first);
  auto* surface = dynamic_cast<CQVPostParamsPlot*>(Only(other, 2));
  auto* volume = dynamic_cast<CQVPostParamsPlot*>(Only(other, 3));
  auto* xy = dynamic_cast<CQVPostXYPlot*>(Only(other, 5));
  auto* points = dynamic_cast<CQVPostPointParamsPlot*>(Only(other, 6));
  ASSERT_NE(surface, nullptr);
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(xy, nullptr);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(surface->kind, 2);
  EXPECT_EQ(volume->kind, 3);
  EXPECT_EQ(volume->showTable, 1);
  EXPECT_EQ(xy->parameterNames, std::vector<std::wstring>{L"Pressure"});
  EXPECT_EQ(points->sourceMode, 1);
  EXPECT_EQ(hex_text(StoreFeatures(other)), hex_text(first));
  other->Release();
}

TEST_F(PlotTest, AnUpdateThroughTheDocumentCopiesEveryFieldOfItsClass) {
  CDoc* doc = doc_ = MakeDocInFolder();
  CQVPostXYPlot* xy = CreatePostFeature<CQVPostXYPlot>();
  xy->identifier = L"X";
  doc->AddFeature(5, xy);
  xy->parameterNames = {L"Density"};
  xy->xyCount = 12;
  doc->AddFeature(5, xy);  // stored again: the stored feature takes the XY fields
  auto* stored = dynamic_cast<CQVPostXYPlot*>(Only(doc, 5));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->parameterNames, std::vector<std::wstring>{L"Density"});
  EXPECT_EQ(stored->xyCount, 12);
  xy->Release();
}

}  // namespace
}  // namespace qvtest

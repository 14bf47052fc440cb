// The plot view record: its defaults and accessors, the matrices as one
// array, its stream (the viewport size from version 230), copies and
// clones, and the view it captures from a document.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "post/document/cdoc.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CPlotViewRecord.h"
#include "post/plots/record_bytes.h"
#include "post/render/ModelView.h"

namespace {

// Exercises a reference-counted record that holds an orientation, a flag, two 4x4 matrices, a
// point and a viewport size. Tests reach it both through its interface methods, which answer
// HRESULTs, and directly through its fields. MatricesOf flattens the array from GetMatrices into a
// vector: 16 model view values, 16 projection values and then width divided by height, 33 in all.
// It copies the data while the array is locked and clears the VARIANT afterwards; another variant
// type yields an empty vector. Records start with a count of one, so each test ends by releasing
// what it created or cloned.
std::vector<double> MatricesOf(CPlotViewRecord* record) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(record->GetMatrices(&v), S_OK);
  std::vector<double> values;
  if (v.vt == (VT_ARRAY | VT_R8)) {
    double* data = nullptr;
    SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
    values.assign(data, data + v.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(v.parray);
  }
  VariantClear(&v);
  return values;
}

TEST(PlotViewRecord, ANewRecordHasItsDefaults) {
  CPlotViewRecord* record = CPlotViewRecord::Create();
  EXPECT_EQ(record->refCount, 1u);
  LONG orientation = 0;
  EXPECT_EQ(record->get_Orientation(&orientation), S_OK);
  EXPECT_EQ(orientation, 7);
  // Starts at 5 so that the 0 checked below must have been written by the getter.
  SHORT flag = 5;
  EXPECT_EQ(record->get_Flag(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  // Both matrices start as zeros, not as identity matrices, which makes 32 zeros before the ratio.
  std::vector<double> expected(32, 0.0);
  expected.push_back(1.0);  // width 1 / height 1
  EXPECT_EQ(MatricesOf(record), expected);
  double x = 1, y = 1, z = 1;
  EXPECT_EQ(record->GetPoint(&x, &y, &z), S_OK);
  EXPECT_EQ(x + y + z, 0.0);
  record->Release();
}

TEST(PlotViewRecord, AccessorsStoreAndNullAddressesAreRefused) {
  CPlotViewRecord* record = CPlotViewRecord::Create();
  // The setter stores any non-zero value as 1, so -1, the value of VARIANT_TRUE, also reads back
  // as 1.
  for (SHORT value : {SHORT{5}, SHORT{-1}, SHORT{1}, SHORT{0}}) {
    record->put_Flag(value);
    SHORT flag = 9;
    record->get_Flag(&flag);
    EXPECT_EQ(flag, value != 0 ? 1 : 0) << value;
  }
  record->put_Orientation(103);
  record->SetPoint(1.5, -2.0, 3.25);
  LONG orientation = 0;
  record->get_Orientation(&orientation);
  EXPECT_EQ(orientation, 103);
  double p[3];
  record->GetPoint(&p[0], &p[1], &p[2]);
  EXPECT_EQ(p[0], 1.5);
  EXPECT_EQ(p[1], -2.0);
  EXPECT_EQ(p[2], 3.25);
  EXPECT_EQ(record->get_Orientation(nullptr), E_POINTER);
  EXPECT_EQ(record->get_Flag(nullptr), E_POINTER);
  // One null address among the three is enough to refuse the call.
  EXPECT_EQ(record->GetPoint(&p[0], nullptr, &p[2]), E_POINTER);
  // A missing document is a bad input argument, while a missing output address gives E_POINTER.
  EXPECT_EQ(record->CaptureView(nullptr), E_INVALIDARG);
  EXPECT_EQ(record->GetMatrices(nullptr), E_POINTER);
  record->Release();
}

TEST(PlotViewRecord, TheStreamKeepsTheViewportSizeFromVersion230) {
  CPlotViewRecord* record = CPlotViewRecord::Create();
  record->orientation = 0;
  record->flag = 1;
  record->modelView[0] = 2.0;
  // The last projection element is set and the first model view element above, so swapped matrices
  // or a reversed element order would change the bytes.
  record->projection[15] = -1.0;
  record->point[1] = 4.0;
  record->width = 640;
  record->height = 480;
  std::vector<uint8_t> out;
  {
    CArchive ar(out);
    record->Serialize(ar, 302);
  }
  qvtest::RecordBytes expected;
  // The layout is orientation (4 bytes), flag (1), model view (128), projection (128), point (24),
  // then width and height (8): 293 bytes.
  expected.i32(0).u8(1).f64(2.0).f64s(15, 0.0).f64s(15, 0.0).f64(-1.0).f64(0).f64(4.0).f64(0).i32(640).i32(480);
  EXPECT_EQ(out, expected.bytes);

  struct SCase {
    int32_t version;
    int32_t width, height;
    size_t bytes;
  };
  // Version 229 lacks the two trailing integers, so its 285 bytes are the same stream cut short by
  // 8. The loaded size then stays at the default 1 by 1.
  for (const SCase& c : {SCase{230, 640, 480, out.size()}, SCase{229, 1, 1, out.size() - 8}}) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> stored(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.bytes));
    // Byte 4 is the flag, directly after the four bytes of the orientation.
    stored[4] = 0x7F;  // any non-zero flag byte reads as set
    CPlotViewRecord* loaded = CPlotViewRecord::Create();
    CArchive ar{std::span<const uint8_t>(stored)};
    loaded->Serialize(ar, c.version);
    // Nothing left over shows that the reader took exactly the layout of that version.
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
    EXPECT_EQ(loaded->orientation, 0);
    EXPECT_EQ(loaded->flag, 1);
    EXPECT_EQ(loaded->modelView[0], 2.0);
    EXPECT_EQ(loaded->point[1], 4.0);
    EXPECT_EQ(loaded->width, c.width);
    EXPECT_EQ(loaded->height, c.height);
    // The ratio follows the loaded size: 640 / 480 for version 230 and 1 / 1 for 229.
    EXPECT_EQ(MatricesOf(loaded).back(), static_cast<double>(c.width) / c.height);
    loaded->Release();
  }
  record->Release();
}

TEST(PlotViewRecord, ACloneOutlivesItsSource) {
  CPlotViewRecord* source = CPlotViewRecord::Create();
  source->orientation = 3;
  source->flag = 1;
  source->width = 400;
  source->height = 300;
  source->point[2] = 9.0;
  IQVImageSettings* clone = nullptr;
  ASSERT_EQ(source->Clone(&clone), S_OK);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(static_cast<IQVImageSettings*>(source), clone);
  // A result of 0 means that the clone holds no reference to its source, so the checks below run
  // after the source is gone.
  EXPECT_EQ(source->Release(), 0u);
  auto* copy = static_cast<CPlotViewRecord*>(clone);
  EXPECT_EQ(copy->refCount, 1u);
  LONG orientation = 0;
  EXPECT_EQ(clone->get_Orientation(&orientation), S_OK);
  EXPECT_EQ(orientation, 3);
  EXPECT_EQ(copy->point[2], 9.0);
  EXPECT_EQ(MatricesOf(copy).back(), 400.0 / 300.0);
  // CopyFrom takes every field but the count.
  CPlotViewRecord* other = CPlotViewRecord::Create();
  // Raised to two because the clone's count is one; a copied count would show up below.
  other->AddRef();
  ASSERT_EQ(other->CopyFrom(clone), S_OK);
  EXPECT_EQ(other->orientation, 3);
  EXPECT_EQ(other->width, 400);
  EXPECT_EQ(other->refCount, 2u);
  EXPECT_EQ(other->CopyFrom(nullptr), E_POINTER);
  other->Release();
  other->Release();
  EXPECT_EQ(clone->Release(), 0u);
}

TEST(PlotViewRecord, AnObjectThatIsNoDocumentCapturesNothing) {
  CPlotViewRecord* record = CPlotViewRecord::Create();
  CPlotViewRecord* notADocument = CPlotViewRecord::Create();
  // 5 differs from the default 1, so the check below would notice both a reset and a captured
  // value.
  record->width = 5;
  // An object of the wrong kind gives S_FALSE, not the E_INVALIDARG that a null argument gets.
  EXPECT_EQ(record->CaptureView(static_cast<IQVImageSettings*>(notADocument)), S_FALSE);
  EXPECT_EQ(record->width, 5);
  notADocument->Release();
  record->Release();
}

class PlotViewCapture : public qvtest::DocTest {};

TEST_F(PlotViewCapture, TheDocumentsCurrentViewIsCopied) {
  doc_ = MakeDoc();
  CPlotViewRecord* record = CPlotViewRecord::Create();
  // Without a current view nothing changes.
  EXPECT_EQ(record->CaptureView(static_cast<IPostDoc*>(doc_)), S_FALSE);
  EXPECT_EQ(record->width, 1);
  auto* host = reinterpret_cast<IHostModelView*>(&doc_);  // a key only, never called
  auto* view = new CModelView(doc_, host);
  // The values i and -i make each element identify its matrix and its index; a transposed copy
  // would put -12 at projection[3].
  for (int i = 0; i < 16; ++i) {
    view->m_modelView[i] = i;
    view->m_projection[i] = -i;
  }
  // Width and height come from the last two entries of the viewport.
  view->m_viewport = {0, 0, 640, 480};
  doc_->AddView(host, view);
  // Adding a view is followed by selecting it by its key; the capture takes the document's current
  // view.
  ASSERT_TRUE(doc_->SelectView(host));
  EXPECT_EQ(record->CaptureView(static_cast<IPostDoc*>(doc_)), S_OK);
  EXPECT_EQ(record->modelView[15], 15.0);
  EXPECT_EQ(record->projection[3], -3.0);
  EXPECT_EQ(record->width, 640);
  EXPECT_EQ(record->height, 480);
  doc_->RemoveView(host);
  record->Release();
}

}  // namespace

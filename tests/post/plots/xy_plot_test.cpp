// The XY plot (kind 5): defaults and interfaces, the parameter list, the
// names the results do not offer, the stream at 302 and below 141, the
// copy, the conversion of the stored record and dispatch by name.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/hex_bytes.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/params_test_support.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/plot_records.h"
#include "post/plots/record_bytes.h"
#include "post/register_post_typelib.h"

namespace qvtest {
namespace {

using XY = std::unique_ptr<CQVPostXYPlot, Releaser>;
// The plot arrives with a single reference, as the refCount check in the first test confirms, so
// the returned holder is its only owner.
XY MakeXY() { return XY(CreatePostFeature<CQVPostXYPlot>()); }

// Sets just the key, the display name and the type. The key "K1" gives the display name "Sketch
// K1", so each item can be told apart after a load or a copy.
void AddSketch(CQVPostXYPlot& plot, const wchar_t* key, int32_t type) {
  CRefItem* item = CRefItem::CreateObject();
  item->entityKey = key;
  item->displayName = std::wstring(L"Sketch ") + key;
  item->refType = type;
  plot.references.Add(item);
}

TEST_F(PlotTest, AnXYPlotStartsWithItsDefaultsAndAnswersItsLevels) {
  XY xy = MakeXY();
  EXPECT_EQ(xy->kind, 5);
  EXPECT_EQ(xy->xyMode, 7);
  EXPECT_EQ(xy->xyFractionA, 0.25);
  EXPECT_EQ(xy->xyFractionB, 0.5);
  EXPECT_EQ(xy->xyFlag, 0);
  EXPECT_EQ(xy->xyCount, 100);
  IUnknown* main = xy->GetMainUnknown();
  // All five interfaces must answer with the very pointer GetMainUnknown gave. COM requires this
  // of IUnknown; for the other four it shows that they share one inheritance chain.
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVPostPlot, &IID_IQVPostRefPlot, &IID_IQVPostXYPlot}) {
    IUnknown* got = nullptr;
    ASSERT_EQ(main->QueryInterface(*iid, reinterpret_cast<void**>(&got)), S_OK);
    EXPECT_EQ(got, main);
    got->Release();
  }
  IUnknown* feature = nullptr;
  // The feature interface sits at another address in the same object. Code that needs it has to
  // ask through QueryInterface; reinterpreting the main pointer would call through the wrong
  // table.
  ASSERT_EQ(main->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&feature)), S_OK);
  EXPECT_NE(feature, main);
  feature->Release();
  IUnknown* none = nullptr;
  EXPECT_EQ(main->QueryInterface(IID_IQVPostParamsBase, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  // Six queries succeeded and six Release calls followed, while the refused query added nothing. A
  // reference left over on any of these paths would show here as a count above 1.
  EXPECT_EQ(xy->refCount, 1u);
}

TEST_F(PlotTest, TheXYParameterListKeepsEachNameOnceComparedExactly) {
  XY xy = MakeXY();
  IQVPostXYPlot* main = xy.get();
  const qv::Bstr pressure(L"Pressure"), lower(L"pressure");
  EXPECT_EQ(main->AddParameter(pressure.get()), S_OK);
  // Adding a name already in the list still returns S_OK, so the result does not tell a caller
  // whether the list grew.
  EXPECT_EQ(main->AddParameter(pressure.get()), S_OK);
  EXPECT_EQ(main->AddParameter(lower.get()), S_OK);
  EXPECT_EQ(xy->parameterNames, (std::vector<std::wstring>{L"Pressure", L"pressure"}));
  // The start value -1 is VARIANT_TRUE, which differs from both the 1 and the 0 expected below, so
  // an output left unwritten would be noticed. A hit is reported as 1, so callers should test for
  // nonzero rather than compare with VARIANT_TRUE.
  VARIANT_BOOL has = -1;
  EXPECT_EQ(main->HasParameter(pressure.get(), &has), S_OK);
  EXPECT_EQ(has, 1);
  const qv::Bstr upper(L"PRESSURE");
  EXPECT_EQ(main->HasParameter(upper.get(), &has), S_OK);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(main->HasParameter(pressure.get(), nullptr), E_POINTER);
  // Null names change nothing.
  EXPECT_EQ(main->AddParameter(nullptr), S_FALSE);
  EXPECT_EQ(main->RemoveParameter(nullptr), S_FALSE);
  LONG count = 0;
  EXPECT_EQ(main->GetParameterCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(main->RemoveParameter(lower.get()), S_OK);
  EXPECT_EQ(main->RemoveParameter(pressure.get()), S_OK);
  EXPECT_TRUE(xy->parameterNames.empty());
  // Erasing the last element of a vector keeps its storage, so a capacity of 0 needs an explicit
  // release of the memory when the list becomes empty.
  EXPECT_EQ(xy->parameterNames.capacity(), 0u);  // the last removal frees the list
  EXPECT_EQ(main->GetParameterCount(nullptr), E_POINTER);
}

TEST_F(PlotTest, TheXYSettersStoreAndTheFlagKeepsItsLowByte) {
  XY xy = MakeXY();
  IQVPostXYPlot* main = xy.get();
  EXPECT_EQ(main->PutXYMode(3), S_OK);
  EXPECT_EQ(main->PutXYFractionA(0.1), S_OK);
  EXPECT_EQ(main->PutXYFractionB(0.9), S_OK);
  EXPECT_EQ(main->PutXYCount(250), S_OK);
  // 0x0102 has the high byte 1 and the low byte 2. The getter below gives 2: the high byte is
  // dropped, and what remains is not normalised to 0 or 1.
  EXPECT_EQ(main->PutXYFlag(static_cast<VARIANT_BOOL>(0x0102)), S_OK);
  LONG l = 0;
  double d = 0;
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(main->GetXYMode(&l), S_OK);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(main->GetXYFractionA(&d), S_OK);
  // Exact comparison works because the setter and getter pass the double through without
  // arithmetic.
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(main->GetXYFractionB(&d), S_OK);
  EXPECT_EQ(d, 0.9);
  EXPECT_EQ(main->GetXYCount(&l), S_OK);
  EXPECT_EQ(l, 250);
  EXPECT_EQ(main->GetXYFlag(&flag), S_OK);
  EXPECT_EQ(flag, 2);
  for (HRESULT hr : {main->GetXYMode(nullptr), main->GetXYFractionA(nullptr), main->GetXYFractionB(nullptr),
                     main->GetXYCount(nullptr), main->GetXYFlag(nullptr)})
    EXPECT_EQ(hr, E_POINTER);
}

TEST_F(PlotTest, NamesTheResultsDoNotOfferAreRemoved) {
  XY xy = MakeXY();
  xy->parameterNames = {L"Pressure", L"Temperature", L"Unknown", L"Velocity"};
  FakeParameterSet set;
  // Two ways to be dropped are covered: "Temperature" is listed but marked false, and "Unknown" is
  // not listed at all. The surviving names keep their order.
  set.available = {{L"Pressure", true}, {L"Temperature", false}, {L"Velocity", true}};
  EXPECT_EQ(xy->RemoveUnavailableParameters(&set), S_OK);
  EXPECT_EQ(xy->parameterNames, (std::vector<std::wstring>{L"Pressure", L"Velocity"}));
  // Anything but the parameter set is refused and changes nothing.
  EXPECT_EQ(xy->RemoveUnavailableParameters(nullptr), E_POINTER);
  FakeResultsFiles notASet;
  // A live object of the wrong kind gives E_FAIL, while null gives E_POINTER, so a caller can tell
  // the two apart.
  EXPECT_EQ(xy->RemoveUnavailableParameters(&notASet), E_FAIL);
  EXPECT_EQ(xy->parameterNames.size(), 2u);
}

// The mode, fractions, flag and count all differ from the defaults, so a field skipped by the
// stream or the copy cannot pass unnoticed. The two fractions also differ from each other, which
// exposes a swap, and both are exact in binary.
XY Filled() {
  XY xy = MakeXY();
  xy->xyMode = 4;
  xy->xyFractionA = 0.125;
  xy->xyFractionB = 0.75;
  xy->xyFlag = 1;
  xy->xyCount = 64;
  xy->parameterNames = {L"Pressure", L"Density"};
  xy->name = L"XY Plot 1";
  xy->interpolateResults = 0;
  AddSketch(*xy, L"K1", qvRefEntity9);
  AddSketch(*xy, L"K2", qvRefEntity26);
  return xy;
}

TEST_F(PlotTest, TheXYStreamAt302HoldsItsFieldsBeforeTheBaseAndReadsBack) {
  XY xy = Filled();
  const std::vector<uint8_t> bytes = store(*xy);
  // 302, mode, fraction B, fraction A, the flag byte, the count, the names.
  RecordBytes head;
  // Fraction B is written before fraction A, the reverse of their names. The closing 302 is
  // already the version number that opens the base's own stream, which shows that the base follows
  // the names directly.
  head.i32(302).i32(4).f64(0.75).f64(0.125).u8(1).i32(64).count(2).text("Pressure").text("Density").i32(302);
  // Without this guard, a stream shorter than the expected head would make the range below run
  // past the end of the vector.
  ASSERT_GE(bytes.size(), head.bytes.size());
  EXPECT_EQ(hex_text(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.bytes.size())), hex_text(head.bytes));
  XY loaded = MakeXY();
  ASSERT_TRUE(load_all(*loaded, bytes));
  // Storing the loaded plot again and comparing the bytes also covers the base fields that are not
  // checked one by one.
  EXPECT_EQ(hex_text(store(*loaded)), hex_text(bytes));
  EXPECT_EQ(loaded->xyFlag, 1);
  EXPECT_EQ(loaded->parameterNames, xy->parameterNames);
  ASSERT_EQ(loaded->references.GetSize(), 2);
  EXPECT_EQ(loaded->references[1]->entityKey, L"K2");
  EXPECT_EQ(loaded->references[1]->refType, qvRefEntity26);
  EXPECT_EQ(loaded->interpolateResults, 0);
}

TEST_F(PlotTest, AnXYStreamBelow141HasTheInterpolationWordAndNoFlagOrCount) {
  XY source = Filled();
  // The tail (302, plot base, references) as today; the base then reads
  // with the stored version of its own stream.
  const std::vector<uint8_t> current = store(*source);
  RecordBytes head;
  // The closing 302 is left out this time, so that the cut below falls just before the base's
  // version number and the tail begins with it.
  head.i32(302).i32(4).f64(0.75).f64(0.125).u8(1).i32(64).count(2).text("Pressure").text("Density");
  const std::vector<uint8_t> tail(current.begin() + head.bytes.size(), current.end());
  RecordBytes old;
  // The old layout is version, mode, interpolation word, fraction B, fraction A and names. Here
  // the mode is 2 and the word is 0. Flag and count have no place in it, so a reader expecting
  // them would lose its position before the names.
  old.i32(140).i32(2).i32(0).f64(0.6).f64(0.3).count(1).text("Pressure").append(tail);
  XY loaded = MakeXY();
  // Set to 1 beforehand, so that the 0 expected at the end must have come from the stream.
  loaded->interpolateResults = 1;
  ASSERT_TRUE(load_all(*loaded, old.bytes));
  EXPECT_EQ(loaded->xyMode, 2);
  EXPECT_EQ(loaded->xyFractionB, 0.6);
  EXPECT_EQ(loaded->xyFractionA, 0.3);
  EXPECT_EQ(loaded->xyFlag, 0);    // default kept
  EXPECT_EQ(loaded->xyCount, 100);  // default kept
  EXPECT_EQ(loaded->parameterNames, std::vector<std::wstring>{L"Pressure"});
  // Finding both references shows that the old head was consumed to its exact end, since they lie
  // behind it in the tail.
  EXPECT_EQ(loaded->references.GetSize(), 2);
  // The stored base is of 302 and has its own interpolation switch (0);
  // the old word counts only for bases without one.
  EXPECT_EQ(loaded->interpolateResults, 0);
}

TEST_F(PlotTest, AnXYCopyHasEveryFieldAndItsOwnReferences) {
  XY source = Filled();
  XY copy(static_cast<CQVPostXYPlot*>(source->CreateCopy()));
  // Equal streams stand for equal fields, so a field added to the stream later is compared here
  // without a change to the test.
  EXPECT_EQ(hex_text(store(*copy)), hex_text(store(*source)));
  ASSERT_EQ(copy->references.GetSize(), 2);
  // The items themselves are duplicated. Sharing them would let a change to a reference of one
  // plot appear in the other.
  EXPECT_NE(copy->references[0], source->references[0]);
}

TEST_F(PlotTest, AStoredXYRecordConverts) {
  TXYPlotData record;
  record.order = 3;
  record.name = L"XY Plot 3";
  record.author = L"someone";
  record.title = L"Along the axis";
  record.percentA = 40;
  record.percentB = 80;
  record.interpolateResults = 0;
  record.coordSysName = L"Global";
  record.scaleRecords[4] = 2.5;  // the second record's factor
  // The flat array holds four numbers per record, the factor first and the values after it. Index
  // 4 is 1 * 4 + 0, the factor of record 1; index 7 is 1 * 4 + 3, its values[2].
  record.scaleRecords[7] = -1.0;
  TSketchData line;
  line.displayName = L"Sketch1";
  line.number = 7;
  line.entityKey = L"stored key";
  line.tag = 4;
  line.sketchFlag = 1;
  record.sketches.SetAt(L"map key", line);
  // The map holds its own copy of the first sketch, so clearing the flag affects only the entry
  // added next. Flag 1 converts to qvRefEntity26 and flag 0 to qvRefEntity9.
  line.sketchFlag = 0;
  record.sketches.SetAt(L"other key", line);
  record.parameterNames = {L"Pressure", L"Velocity"};
  XY xy = MakeXY();
  // The mode and the old reference are there to be overwritten: conversion sets the mode to 7 and
  // replaces the reference list instead of adding to it.
  xy->xyMode = 1;
  AddSketch(*xy, L"old", qvRefEntity9);
  xy->AssignFromRecord(record);
  EXPECT_EQ(xy->order, 3);
  EXPECT_EQ(xy->name, L"XY Plot 3");
  EXPECT_EQ(xy->author, L"someone");
  EXPECT_EQ(xy->title, L"Along the axis");
  EXPECT_EQ(xy->coordSysName, L"Global");
  EXPECT_EQ(xy->scaleRecords[1].factor, 2.5);
  EXPECT_EQ(xy->scaleRecords[1].values[2], -1.0);
  EXPECT_EQ(xy->interpolateResults, 0);
  EXPECT_EQ(xy->xyMode, 7);
  // The percentage 40 becomes the fraction 0.4 by arithmetic, so a difference in the last bits is
  // tolerated.
  EXPECT_DOUBLE_EQ(xy->xyFractionA, 0.4);
  EXPECT_DOUBLE_EQ(xy->xyFractionB, 0.8);
  EXPECT_EQ(xy->parameterNames, record.parameterNames);
  // One reference per sketch, in the map's order, keyed by the map key
  // rather than the stored one.
  ASSERT_EQ(xy->references.GetSize(), 2);
  CRefItem* flagged = nullptr;
  CRefItem* plain = nullptr;
  // Looking the items up by key keeps the checks independent of the order in which the map yields
  // its entries.
  ASSERT_EQ(xy->references.FindById(L"map key", &flagged), 1);
  ASSERT_EQ(xy->references.FindById(L"other key", &plain), 1);
  EXPECT_EQ(flagged->refType, qvRefEntity26);
  EXPECT_EQ(flagged->number, 7);
  EXPECT_EQ(flagged->tag, 4);
  EXPECT_EQ(flagged->displayName, L"Sketch1");
  EXPECT_EQ(plain->refType, qvRefEntity9);
}

TEST_F(PlotTest, XYMethodsAreReachedByNameThroughThePostTypeLibrary) {
  // Names are resolved through the registered type library, so registration has to come before the
  // first lookup.
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  XY xy = MakeXY();
  IDispatch* main = static_cast<IQVPostXYPlot*>(xy.get());
  const struct {
    std::u16string name;
    DISPID id;
  } names[] = {{u"GetXYMode", 38},      {u"PutXYFractionB", 43}, {u"HasParameter", 44},
               {u"AddParameter", 45},   {u"GetParameterCount", 48}, {u"PutXYCount", 52},
               {u"RemoveAllReferences", 37}};
  // The ids are part of the interface: a client may have stored the number instead of the name, so
  // renumbering a method would break it.
  for (const auto& n : names) EXPECT_EQ(DispidOf(main, n.name), n.id) << std::string(n.name.begin(), n.name.end());
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = qv::bstr_from_wstring(L"Pressure");
  VARIANT result;
  ASSERT_EQ(CallByName(main, u"AddParameter", {name}, &result), S_OK);
  // Clearing the variant frees the string, so the plot must have taken its own copy of the name
  // during the call.
  VariantClear(&name);
  ASSERT_EQ(CallByName(main, u"GetParameterCount", {}, &result), S_OK);
  // The count arrives in the result variant as a VT_I4, and the value 1 proves that the
  // AddParameter call by name reached this plot.
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 1);
}

}  // namespace
}  // namespace qvtest

// The view settings: the defaults and the stream of a new object word by
// word, a full round trip at 302, the layouts of 144 and 276, the
// isosurface values (at most 16, finite only, the middle of the range for
// a parameter without any), the user ranges, the clip box, the copy and
// the conversion of the stored record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CVariantArray.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/record_bytes.h"

namespace qvtest {
namespace {

// The object is reference counted, so the smart pointer ends its ownership with Release and not
// with delete.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Settings = std::unique_ptr<CQVPostViewSettings, Releaser>;
Settings MakeSettings() { return Settings(CreatePostFeature<CQVPostViewSettings>()); }

// The clip box starts out running from -kMax to kMax on each axis, which cuts nothing off.
constexpr double kMax = std::numeric_limits<double>::max();

// The qualified call bypasses the virtual Serialize and writes only the base class part. The
// derived stream ends with exactly these bytes, so the tests can append them without spelling them
// out.
std::vector<uint8_t> BaseOf(CQVPostPlot& p) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  p.CQVPostPlot::Serialize(ar);
  return out;
}

// Items 2 to 4 of the stream as a new object stores them.
RecordBytes Head(int32_t version) {
  // Only the leading int depends on the version; the fields after it have the same layout in the
  // versions tested here, 144 to 302.
  RecordBytes b;
  b.i32(version).i32(1).i32(20).i32(0).text("").i32(5).i32(30).text("").i32(0).i32(0).text("").f64(20.0);
  b.count(0).text("").i32(0).i32(255);
  // Three pairs of lower and upper bound, then the clip value.
  b.f64(-kMax).f64(kMax).f64(-kMax).f64(kMax).f64(-kMax).f64(kMax).f64(0.0);
  return b;
}
// Items 15 to 18 as a new object stores them.
RecordBytes& Words(RecordBytes& b) {
  // Eleven words of display options come first. The two fonts that follow have six and four words,
  // each with its face name behind them.
  b.i32(0).i32(1).i32(256).f32(1.0f).i32(1).i32(1).i32(0).i32(1).i32(0).i32(1).i32(0);
  b.i32(256).f32(0.4f).i32(0).i32(0).f32(1.0f).f32(10.0f).text("Arial");
  b.i32(0).i32(256).f32(1.0f).f32(10.0f).text("Arial");
  // Forty words in all: 31 zeros, four bounds, the scale at index 35 and four more ints.
  b.i32s(31, 0).f32(-10.0f).f32(10.0f).f32(-10.0f).f32(10.0f).f32(1.0f).i32(1).i32s(3, 0);
  return b;
}
// Writes the 28 words of the display block. The order is fixed, and floats and ints are mixed, so
// an entry must keep its type as well as its place.
RecordBytes& Item20(RecordBytes& b) {
  b.f32(1.0f).i32(0xFF0000).f32(1.0f).i32(0x4C3333).f32(0.3f).i32(0);
  for (int i = 0; i < 5; ++i) b.f32(1.0f);
  b.i32(1).i32(120).i32(70).i32(25).i32(50).i32(10).i32(10).i32(15).i32(0).i32(150).i32(150).i32(0xFFFFFF);
  b.f32(0.8f).i32(0).f32(0.8f).i32(255).f32(1.0f);
  return b;
}

TEST_F(PlotTest, ANewViewSettingsObjectStoresItsDefaultsWordByWord) {
  Settings s = MakeSettings();
  RecordBytes expected = Head(302);
  // The 3D profile part: no parameter, 20 levels, a scale of 0.1 and the flag set. It stands
  // between the clip value and the display options.
  expected.text("").i32(20).f64(0.1).i32(1);
  // The int after the words is the lighting switch, which is off in a new object.
  Words(expected).i32(0);
  Item20(expected);
  // The mirrored words: first, third, second, fourth, fifth, sixth.
  expected.i32(0xFF00).f32(1.0f).i32(0).i32(0).i32(0).i32(11);
  // The lower and upper user ranges of the isolines, contours, vectors and 3D profile make eight
  // maps, and a new object has no entries in them.
  for (int map = 0; map < 8; ++map) expected.count(0);
  expected.append(BaseOf(*s));
  EXPECT_EQ(store(*s), expected.bytes);
  // It is no post feature of the document's kinds: no primary part.
  IUnknown* feature = nullptr;
  EXPECT_EQ(s->GetMainUnknown()->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&feature)),
            E_NOINTERFACE);
}

// Fills the object with values that can be told apart: the word blocks count up from 100, 200, 300
// and 400, and the range maps differ in their numbers. A field stored in the place of another then
// changes the result.
void Fill(CQVPostViewSettings& s) {
  s.contoursParam = L"Pressure";
  s.contoursMin.SetAt(L"Pressure", 1.0);
  s.contoursMax.SetAt(L"Pressure", 2.0);
  s.contoursLevels = 12;
  s.contoursOption = 6;
  s.isolinesParam = L"Temperature";
  s.isolinesMin.SetAt(L"Temperature", 3.0);
  // The key differs from the one in isolinesMin, since the lower and upper maps are independent
  // and need not hold the same parameters.
  s.isolinesMax.SetAt(L"T2", 4.0);
  s.isolinesCount = 7;
  s.isolinesFlag = -1;
  s.vectorsParam = L"Velocity";
  s.vectorsMin.SetAt(L"Velocity", 5.0);
  s.vectorsMax.SetAt(L"Velocity", 6.0);
  s.vectorsOption = 2;
  s.vectorsFlag = -1;
  s.vectorsSize = 33.0;
  s.firstFlag = 0;
  TIsosurfaceData levels;
  levels.levels[0] = 1.5;
  levels.levels[1] = 2.5;
  // levelCount says how many entries of the fixed array are valid, so it has to be set along with
  // the levels.
  levels.levelCount = 2;
  s.isosurfaceValues.SetAt(L"Density", levels);
  s.isosurfaceParam = L"Density";
  s.isosurfaceFlag = -1;
  s.isosurfaceOption = 128;
  for (int i = 0; i < 6; ++i) s.clipBox[i] = i * 0.5;
  s.clipValue = 0.125;
  s.profile3DParam = L"Mach";
  s.profile3DMin.SetAt(L"Mach", 0.1);
  s.profile3DMax.SetAt(L"Mach", 0.9);
  s.profile3DLevels = 9;
  s.profile3DScale = 0.5;
  s.profile3DFlag = 0;
  for (size_t i = 0; i < 11; ++i) s.displayOptions.words[i] = static_cast<uint32_t>(100 + i);
  for (size_t i = 0; i < 40; ++i) s.optionBlock.words[i] = static_cast<uint32_t>(200 + i);
  for (size_t i = 0; i < 28; ++i) s.displayBlock.words[i] = static_cast<uint32_t>(300 + i);
  for (size_t i = 0; i < 6; ++i) s.viewOptionValues.words[i] = static_cast<uint32_t>(400 + i);
  s.firstFont.words[0] = 7;
  s.secondFont.words[1] = 8;
  s.firstFontFace = L"Courier";
  s.secondFontFace = L"Times";
  s.applyLighting = 1;
  s.title = L"View";
}

TEST_F(PlotTest, ViewSettingsStoredAt302ReproduceEveryField) {
  Settings s = MakeSettings();
  Fill(*s);
  const std::vector<uint8_t> bytes = store(*s);
  Settings back = MakeSettings();
  ASSERT_TRUE(load_all(*back, bytes));
  // Comparing the bytes catches any stored field that is lost on loading, even one without a check
  // below.
  EXPECT_EQ(store(*back), bytes);
  EXPECT_EQ(back->contoursParam, L"Pressure");
  EXPECT_EQ(*back->contoursMax.Lookup(L"Pressure"), 2.0);
  EXPECT_EQ(*back->isolinesMax.Lookup(L"T2"), 4.0);
  EXPECT_EQ(*back->profile3DMin.Lookup(L"Mach"), 0.1);
  EXPECT_EQ(back->isosurfaceValues.Lookup(L"Density")->levelCount, 2);
  EXPECT_EQ(back->clipBox[5], 2.5);
  EXPECT_EQ(back->clipValue, 0.125);
  EXPECT_EQ(back->profile3DScale, 0.5);
  EXPECT_EQ(back->applyLighting, 1);
  EXPECT_EQ(back->firstFontFace, L"Courier");
  // The stream holds the second and third of these words in swapped order. Checking each index
  // proves that loading swaps them back: index 1 must be 401 and index 2 must be 402.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(back->viewOptionValues.words[i], 400 + i) << i;
  EXPECT_EQ(back->optionBlock.words[39], 239u);
  EXPECT_EQ(back->title, L"View");
  // The copy carries every field too.
  Settings copy = MakeSettings();
  *copy = *s;
  // A stored field forgotten in the assignment would keep its default in the copy and change these
  // bytes.
  EXPECT_EQ(store(*copy), bytes);
}

TEST_F(PlotTest, OlderViewSettingsStreamsReadTheirLayouts) {
  Settings base = MakeSettings();
  const std::vector<uint8_t> baseBytes = BaseOf(*base);
  // The cases cover a layout with neither the profile part nor the lighting switch, one with the
  // profile only, and one with both.
  const struct {
    int32_t version;
    bool profile, lighting;
  } cases[] = {{144, false, false}, {215, true, false}, {276, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    RecordBytes b = Head(c.version);
    if (c.profile) b.text("Mach").i32(9).f64(0.5).i32(0);
    Words(b);
    if (c.lighting) b.i32(1);
    Item20(b);
    b.i32(0x1234).f32(5.0f);  // the first and the third view word only
    // The first map in the stream is isolinesMax. It and the five empty ones make six, and the
    // profile adds its lower and upper map for a total of eight.
    b.count(1).text("Pressure").f64(2.0);
    for (int map = 0; map < 5; ++map) b.count(0);
    if (c.profile) b.count(1).text("Mach").f64(0.1).count(0);
    b.append(baseBytes);
    Settings loaded = MakeSettings();
    // A marker in a word that these layouts do not store: it must still be 77 after the load, so
    // loading does not reset such words.
    loaded->viewOptionValues.words[1] = 77;
    ASSERT_TRUE(load_all(*loaded, b.bytes));
    EXPECT_EQ(loaded->viewOptionValues.words[0], 0x1234u);
    // The stream holds 5.0 for this word, yet 1.0 comes out: the stored float is read to keep the
    // position and then replaced.
    EXPECT_EQ(loaded->viewOptionValues.GetFloat(2), 1.0f);  // whatever was stored
    EXPECT_EQ(loaded->viewOptionValues.words[1], 77u);
    EXPECT_EQ(*loaded->isolinesMax.Lookup(L"Pressure"), 2.0);
    EXPECT_EQ(loaded->profile3DParam, c.profile ? L"Mach" : L"");
    // Without the profile part the 20 levels of a new object remain.
    EXPECT_EQ(loaded->profile3DLevels, c.profile ? 9 : 20);
    EXPECT_EQ(loaded->profile3DMin.GetCount(), c.profile ? 1u : 0u);
    EXPECT_EQ(loaded->applyLighting, c.lighting ? 1 : 0);
  }
}

// Wraps the values in a number list. The query at the end gives the new list its first reference,
// which the returned pointer owns and releases.
qv::ComPtr<IUnknown> Numbers(std::vector<double> values) {
  CVariantNumArray* list = CVariantNumArray::CreateObject();
  for (double v : values) {
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_R8;
    item.dblVal = v;
    list->Add(item);
  }
  qv::ComPtr<IUnknown> out;
  list->QueryInterface(IID_IQVVariantNumArray, reinterpret_cast<void**>(out.out()));
  return out;
}

// Returns only the valid levels. A parameter without an entry gives an empty vector, the same as
// an entry with no levels.
std::vector<double> LevelsOf(const CQVPostViewSettings& s, const std::wstring& param) {
  const TIsosurfaceData* d = s.isosurfaceValues.Lookup(param);
  return d ? std::vector<double>(d->levels, d->levels + d->levelCount) : std::vector<double>{};
}

TEST_F(PlotTest, IsosurfaceValuesKeepAtMostSixteenFiniteValues) {
  Settings s = MakeSettings();
  // The values are filed under the current isosurface parameter, so it has to be chosen before the
  // put.
  s->isosurfaceParam = L"Pressure";
  EXPECT_EQ(s->PutIsosurfaceValues(nullptr), E_POINTER);
  std::vector<double> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(i);
  ASSERT_EQ(s->PutIsosurfaceValues(Numbers(twenty).get()), S_OK);
  // Of the values 0 to 19, the first sixteen, 0 to 15, are kept. The surplus is dropped without an
  // error.
  EXPECT_EQ(LevelsOf(*s, L"Pressure"), std::vector<double>(twenty.begin(), twenty.begin() + 16));
  const double inf = std::numeric_limits<double>::infinity();
  ASSERT_EQ(s->PutIsosurfaceValues(Numbers({1.0, std::nan(""), inf, -inf, 2.0}).get()), S_OK);
  // The three non-finite values are left out and the rest close up. The new list also replaces the
  // sixteen values stored before instead of adding to them.
  EXPECT_EQ(LevelsOf(*s, L"Pressure"), (std::vector<double>{1.0, 2.0}));
  // Read back through the numbers list.
  qv::ComPtr<IUnknown> out;
  ASSERT_EQ(s->GetIsosurfaceValues(out.out()), S_OK);
  auto list = out.as<IQVVariantNumArray>();
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(count, 2);
}

TEST_F(PlotTest, AParameterWithoutIsosurfaceValuesGetsTheMiddleOfItsRange) {
  Settings s = MakeSettings();
  s->isosurfaceParam = L"Velocity";
  qv::ComPtr<IUnknown> out;
  // Nothing is stored for this parameter yet, so this read also writes: it adds the entry that
  // LevelsOf finds below.
  ASSERT_EQ(s->GetIsosurfaceValues(out.out()), S_OK);
  LONG count = 0;
  out.as<IQVVariantNumArray>()->get_Count(&count);
  EXPECT_EQ(count, 1);
  // Without results the range is 0 to 0; the value is stored.
  EXPECT_EQ(LevelsOf(*s, L"Velocity"), std::vector<double>{0.0});
  EXPECT_EQ(s->GetIsosurfaceValues(nullptr), E_POINTER);
}

TEST_F(PlotTest, UserRangesAreKeptPerParameterAndClearedTogether) {
  Settings s = MakeSettings();
  Fill(*s);
  double value = 0.0;
  EXPECT_EQ(s->GetContoursMax(&value), S_OK);
  EXPECT_EQ(value, 2.0);
  // The range goes to the parameter selected at the moment, replacing the 5.0 that Fill stored for
  // Velocity.
  ASSERT_EQ(s->PutVectorsMin(-4.0), S_OK);
  EXPECT_EQ(*s->vectorsMin.Lookup(L"Velocity"), -4.0);
  s->contoursParam = L"Density";  // no user range: the results' (none loaded)
  EXPECT_EQ(s->GetContoursMax(&value), S_OK);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(s->GetContoursMax(nullptr), E_POINTER);
  // Not forced and nothing changed: nothing happens; forced without
  // results: S_FALSE and the maps stay.
  EXPECT_EQ(s->RefreshParameterRanges(VARIANT_FALSE), S_OK);
  EXPECT_EQ(s->RefreshParameterRanges(VARIANT_TRUE), S_FALSE);
  // The refresh that failed must not have emptied the maps; the entry made by Fill is still there.
  EXPECT_EQ(s->isolinesMin.GetCount(), 1u);
  EXPECT_EQ(s->ClearUserRanges(), S_OK);
  for (const CMapStringToValue* map : {&s->contoursMin, &s->contoursMax, &s->isolinesMin, &s->isolinesMax,
                                       &s->vectorsMin, &s->vectorsMax, &s->profile3DMin, &s->profile3DMax})
    EXPECT_TRUE(map->IsEmpty());
  // Clearing removes the ranges but leaves the chosen parameters as they are.
  EXPECT_EQ(s->contoursParam, L"Density");
  EXPECT_EQ(s->profile3DParam, L"Mach");
}

TEST_F(PlotTest, TheClipBoxTravelsAsSixDoubles) {
  Settings s = MakeSettings();
  VARIANT box;
  ASSERT_EQ(s->GetClipBox(&box), S_OK);
  ASSERT_EQ(box.vt, VT_ARRAY | VT_R8);
  // The six doubles lie one after another as lower and upper bound per axis, so index 0 is a lower
  // and index 5 an upper bound.
  double* data = static_cast<double*>(box.parray->pvData);
  EXPECT_EQ(data[0], -kMax);
  EXPECT_EQ(data[5], kMax);
  for (int i = 0; i < 6; ++i) data[i] = i;
  ASSERT_EQ(s->PutClipBox(box), S_OK);
  // Index 3 is the upper bound of the second axis.
  EXPECT_EQ(s->clipBox[3], 3.0);
  // The array belongs to the caller and is freed here. The settings hold their own six doubles, as
  // the check further down shows.
  VariantClear(&box);
  VARIANT small;
  VariantInit(&small);
  small.vt = VT_ARRAY | VT_R8;
  // Five elements are one too few. The whole array must be refused before any value is taken over,
  // so the box keeps its earlier contents.
  small.parray = SafeArrayCreateVector(VT_R8, 0, 5);
  EXPECT_EQ(s->PutClipBox(small), E_INVALIDARG);
  EXPECT_EQ(s->clipBox[3], 3.0);
  VariantClear(&small);
  VARIANT text;
  // VariantInit leaves the type empty, so this is the case of a value that is no array at all.
  VariantInit(&text);
  EXPECT_EQ(s->PutClipBox(text), E_INVALIDARG);
}

TEST_F(PlotTest, AStoredViewSettingsRecordConvertsButKeepsWhatItDoesNotHold) {
  TViewSettingsData record;
  record.name = L"View 1";
  record.order = 3;
  record.coordSysName = L"Global";
  record.contoursParam = L"Pressure";
  record.contoursMin.SetAt(L"Pressure", 1.0);
  // The two contour ints land in differently named fields: the first becomes contoursLevels and
  // the second contoursOption.
  record.contourInts[0] = 11;
  record.contourInts[1] = 2;
  record.vectorSecondFlag = 0;
  record.clipBox[1] = 9.0;
  record.item18Block.words[39] = 5;
  record.item20Block.words[0] = 6;
  record.viewOptionWords[0] = 0x55;
  // The record holds just two view words. The second goes to index 2 of the settings, not to index
  // 1.
  record.viewOptionWords[1] = 0x66;
  Settings s = MakeSettings();
  // These fields and view word 1 have no source in the record. They are set beforehand to show
  // that the conversion leaves them alone.
  s->profile3DParam = L"Mach";
  s->applyLighting = 1;
  s->title = L"kept";
  s->viewOptionValues.words[1] = 99;
  s->AssignFromRecord(record);
  EXPECT_EQ(s->name, L"View 1");
  EXPECT_EQ(s->order, 3);
  EXPECT_EQ(s->coordSysName, L"Global");
  EXPECT_EQ(s->contoursParam, L"Pressure");
  EXPECT_EQ(*s->contoursMin.Lookup(L"Pressure"), 1.0);
  EXPECT_EQ(s->contoursLevels, 11);
  EXPECT_EQ(s->contoursOption, 2);
  EXPECT_EQ(s->firstFlag, 0);
  EXPECT_EQ(s->clipBox[1], 9.0);
  EXPECT_EQ(s->optionBlock.words[39], 5u);
  EXPECT_EQ(s->displayBlock.words[0], 6u);
  EXPECT_EQ(s->viewOptionValues.words[0], 0x55u);
  EXPECT_EQ(s->viewOptionValues.words[2], 0x66u);
  EXPECT_EQ(s->viewOptionValues.words[1], 99u);
  EXPECT_EQ(s->profile3DParam, L"Mach");
  EXPECT_EQ(s->applyLighting, 1);
  EXPECT_EQ(s->title, L"kept");
}

TEST_F(PlotTest, TheDocumentReadsItsViewSettingsAndStoresThemBack) {
  Settings settings = MakeSettings();
  Fill(*settings);
  // The same text as the key of the map entry built below.
  settings->identifier = L"View";
  // The map's form: a 32-bit count, then each key and feature stream.
  const std::vector<uint8_t> bytes = RecordBytes().i32(1).text("View").append(store(*settings)).bytes;
  CDoc* doc = MakeDoc();
  // The archive reads through a span and does not own the data, so the byte vector must outlive
  // it.
  CArchive in{std::span<const uint8_t>(bytes)};
  ASSERT_EQ(doc->SerializeViewSettings(&in, 302), S_OK);
  EXPECT_EQ(in.GetBytesLeft(), 0u);
  std::vector<uint8_t> again;
  {
    // The scope ends the writing archive before the bytes are compared.
    CArchive out(again);
    ASSERT_EQ(doc->SerializeViewSettings(&out, 302), S_OK);
  }
  EXPECT_EQ(again, bytes);
  doc->Release();
}

}  // namespace
}  // namespace qvtest

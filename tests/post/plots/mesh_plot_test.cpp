// The mesh display and isosurfaces features: defaults, the stream with
// the fourth cell class from 276, the copy, and the texts prepared once
// from the resources and the project folder.
#include <gtest/gtest.h>

#include <vector>

#include "post/plots/CQVPostIsosurfacePlot.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/plot_fixture.h"
#include "post/plots/record_bytes.h"

namespace qvtest {
namespace {

// The features are reference counted, so the smart pointer gives back its reference instead of
// deleting the object.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Mesh = std::unique_ptr<CQVPostMeshPlot, Releaser>;
Mesh MakeMesh() { return Mesh(CreatePostFeature<CQVPostMeshPlot>()); }

// The mesh items of a stream of `version` (items 1 to 9) for the fields
// Fill sets; the base stream follows them.
RecordBytes MeshItems(int32_t version) {
  // After the version come the switches of classes 0, 1, 2 and 4. Class 1 is 0 because Fill leaves
  // it off.
  RecordBytes b;
  b.i32(version).i32(1).i32(0).i32(1).i32(1);
  // The colours follow the same order, so the fourth is that of class 4. The second and third are
  // the starting colours, which Fill does not change.
  b.i32(0x112233).i32(0x0000FF).i32(0x00FF00).i32(0x445566);
  for (int i = 0; i < 6; ++i) b.f64(i - 2.5);
  b.count(2).text("a").text("bc").i32(3);
  b.text("Table").text("C:\\p\\m.txt").text("C:\\p").text("m");
  // Class 3 stands at the end, switch then colour, so the items before it have the same places in
  // both layouts.
  if (version >= 276) b.i32(1).i32(0x778899);
  return b;
}

void Fill(CQVPostMeshPlot& m) {
  // Switch 1 and colours 1 and 2 keep their starting values, which MeshItems expects in the
  // stream.
  m.cellSwitch0 = m.cellSwitch2 = m.cellSwitch3 = m.cellSwitch4 = 1;
  m.cellColour0 = 0x112233;
  m.cellColour3 = 0x778899;
  m.cellColour4 = 0x445566;
  for (int i = 0; i < 6; ++i) m.domainBox[i] = i - 2.5;
  m.meshTexts = {L"a", L"bc"};
  m.meshOption = 3;
  m.tableTitle = L"Table";
  m.textFilePath = L"C:\\p\\m.txt";
  m.textFolder = L"C:\\p";
  m.textFileName = L"m";
}

// The qualified call runs the base class's Serialize alone, giving the bytes that follow the mesh
// items.
std::vector<uint8_t> BaseOf(CQVPostPlot& p) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  p.CQVPostPlot::Serialize(ar);
  return out;
}

TEST_F(PlotTest, TheMeshDisplayStartsWithItsFixedNameAndColours) {
  Mesh m = MakeMesh();
  EXPECT_EQ(m->kind, 10);
  EXPECT_EQ(m->name, L"Mesh");
  EXPECT_EQ(m->identifier, L"Mesh");
  EXPECT_EQ((std::vector<uint32_t>{m->cellColour0, m->cellColour1, m->cellColour2, m->cellColour3, m->cellColour4}),
            (std::vector<uint32_t>{0xFF0000, 0x0000FF, 0x00FF00, 0xFF00FF, 0x00FFFF}));
  // Joining the five switches with OR gives 0 only if they are all off.
  EXPECT_EQ(m->cellSwitch0 | m->cellSwitch1 | m->cellSwitch2 | m->cellSwitch3 | m->cellSwitch4, 0);
  EXPECT_EQ(m->meshOption, 1);
  EXPECT_EQ(m->textsReady, 0);
  CQVPostIsosurfacePlot* iso = CreatePostFeature<CQVPostIsosurfacePlot>();
  EXPECT_EQ(iso->kind, 7);
  EXPECT_EQ(iso->name, L"Isosurfaces");
  EXPECT_TRUE(iso->identifier.empty());
  iso->Release();
}

TEST_F(PlotTest, TheMeshStreamWritesItsItemsThenTheBase) {
  Mesh m = MakeMesh();
  Fill(*m);
  EXPECT_EQ(store(*m), MeshItems(302).append(BaseOf(*m)).bytes);
}

TEST_F(PlotTest, AMeshStreamBefore276KeepsTheFourthClass) {
  Mesh source = MakeMesh();
  const std::vector<uint8_t> base = BaseOf(*source);
  for (const int32_t version : {275, 276}) {
    // A fresh mesh for each version, since at 275 the result depends on what the object held
    // before: colour 3 must still be the starting 0xFF00FF and switch 3 still 0.
    Mesh m = MakeMesh();
    const std::vector<uint8_t> bytes = MeshItems(version).append(base).bytes;
    CArchive ar{std::span<const uint8_t>(bytes)};
    m->Serialize(ar);
    // Leftover bytes would mean that the load had read the wrong number of items for this version.
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
    EXPECT_EQ(m->cellColour3, version >= 276 ? 0x778899u : 0xFF00FFu) << version;
    EXPECT_EQ(m->cellSwitch3, version >= 276 ? 1 : 0);
    EXPECT_EQ(m->cellColour4, 0x445566u);
    EXPECT_EQ(m->meshTexts, (std::vector<std::wstring>{L"a", L"bc"}));
    EXPECT_EQ(m->textFileName, L"m");
  }
}

TEST_F(PlotTest, StoreLoadStoreOfTheMeshGivesTheSameBytes) {
  Mesh m = MakeMesh();
  Fill(*m);
  const std::vector<uint8_t> first = store(*m);
  Mesh n = MakeMesh();
  CArchive ar{std::span<const uint8_t>(first)};
  n->Serialize(ar);
  // Comparing the stored bytes covers every stored field at once, including those of the base.
  EXPECT_EQ(store(*n), first);
}

TEST_F(PlotTest, AHostileTextCountFailsBeforeAllocating) {
  RecordBytes b;
  // The eight zeros are the four switches and four colours. In the archive's count form the word
  // 0xFFFF says that a 32-bit count follows, here 0xFFFFFFFF, far more texts than the stream could
  // hold.
  b.i32(302).i32s(8, 0).f64s(6, 0.0).u16(0xFFFF).i32(-1);
  Mesh m = MakeMesh();
  CArchive ar{std::span<const uint8_t>(b.bytes)};
  EXPECT_THROW(m->Serialize(ar), CArchiveException);
}

TEST_F(PlotTest, TheCopyTakesEverythingButTheTextsState) {
  Mesh a = MakeMesh();
  Fill(*a);
  a->textsReady = 1;
  Mesh b = MakeMesh();
  *b = *a;
  // The bytes agree although the ready flags differ, because that flag is not stored.
  EXPECT_EQ(store(*b), store(*a));
  EXPECT_EQ(b->textsReady, 0);
  Mesh c(static_cast<CQVPostMeshPlot*>(a->CreateCopy()));
  EXPECT_EQ(store(*c), store(*a));
  EXPECT_EQ(c->textsReady, 0);
}

TEST_F(PlotTest, PrepareTextsJoinsTheFolderTheFileNameAndTxtOnce) {
  LoadModuleTexts();
  // The scope object lives only inside the lambda, so the resource setting it makes ends before
  // the features are created.
  const std::wstring name = [] {
    CPostResScope scope;
    return LoadPostString(54);
  }();
  ASSERT_FALSE(name.empty());
  // The separator is added whether or not the folder already ends in one, so the second folder
  // gives a path with two backslashes before the name.
  for (const std::wstring folder : {L"C:\\work\\proj", L"C:\\work\\proj\\"}) {
    CDoc* doc = MakeDocInFolder(folder);
    Mesh m = MakeMesh();
    m->SetDoc(doc);  // the mesh's slot 10 prepares the texts
    // SetDoc prepares the texts but leaves the mesh's document pointer null, so PrepareTexts below
    // is handed the document again.
    EXPECT_EQ(m->document, nullptr);
    EXPECT_EQ(m->textFileName, name);
    EXPECT_EQ(m->textFilePath, folder + L"\\" + name + L".txt");
    EXPECT_EQ(m->textFolder, folder);
    EXPECT_FALSE(m->tableTitle.empty());
    EXPECT_EQ(m->textsReady, 1);
    // The box of the project's domain, in axis pairs.
    EXPECT_EQ(std::vector<double>(m->domainBox, m->domainBox + 6), (std::vector<double>{-1, 1, -2, 2, -3, 3}));
    // A value that preparing would overwrite. It survives the next call because textsReady is
    // already 1.
    m->textFolder = L"kept";
    m->PrepareTexts(doc);
    EXPECT_EQ(m->textFolder, L"kept");
    // A copy prepares its own texts at its first attachment.
    Mesh copy(static_cast<CQVPostMeshPlot*>(m->CreateCopy()));
    // The copy starts with textsReady at 0, so it replaces the folder copied as "kept" with the
    // real one.
    copy->PrepareTexts(doc);
    EXPECT_EQ(copy->textFolder, folder);
    doc->Release();
  }
}

TEST_F(PlotTest, TakeDomainBoxLeavesTheBoxWhenTheDocumentHasNone) {
  CDoc* doc = MakeDoc();  // no project: no domain box
  Mesh m = MakeMesh();
  // A value other than the default, so that an untouched box can be told from one reset to zeros.
  m->domainBox[0] = 4.0;
  m->TakeDomainBox(doc);
  EXPECT_EQ(m->domainBox[0], 4.0);
  doc->Release();
}

}  // namespace
}  // namespace qvtest

// The feature tree's lines of `tevlor post` as they are read, and the
// tree's lookup of a feature by its display name or key and its count of
// selected items, over a stand-in of the main add-in's tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/addin/qv03/qv03_host.h"
#include "host/cad/host_feature_tree.h"
#include "host/cli/post_script.h"
#include "hostapi/IPostItemCollection.h"

namespace {

using tevlor::post::ParseLine;
using tevlor::post::ParseMenuLine;
using tevlor::post::SLine;
using tevlor::post::SMenuArgs;

struct SParseCase {
  const char* text;
  // When this is false, the command, kind and feature of the row are not compared; only the reason
  // is. For a good row `named` is not read and may be null.
  bool good;
  int32_t command, kind;
  const char* feature;  // null: none
  const char* named;    // a word the reason names
};

// The rows show that a kind may be a word or a number, that quotes are stripped from a feature
// while braces are kept, and that the verb may be in lower case. `Run 1102 surfplot "Surface Plot
// 1"` gives command 1102, kind 1 and the name without quotes.
const SParseCase kParseCases[] = {
    {"Menu 0", true, 0, 0, nullptr, nullptr},
    {"Menu cutplot \"Cut Plot 2\"", true, 0, 0, "Cut Plot 2", nullptr},
    {"menu 9 {key}", true, 0, 9, "{key}", nullptr},
    {"Run 1106 0", true, 1106, 0, nullptr, nullptr},
    {"Run 1102 surfplot \"Surface Plot 1\"", true, 1102, 1, "Surface Plot 1", nullptr},
    {"Tree", true, 0, 0, nullptr, nullptr},
    {"Menu", false, 0, 0, nullptr, "Menu takes"},
    {"Menu cutplots", false, 0, 0, nullptr, "\"cutplots\""},
    {"Menu 16", false, 0, 0, nullptr, "\"16\""},
    {"Menu 0 a b", false, 0, 0, nullptr, "Menu takes"},
    {"Run x 0", false, 0, 0, nullptr, "\"x\""},
    {"Run 1102", false, 0, 0, nullptr, "Run takes"},
    {"Run 1102 0 key=value", false, 0, 0, nullptr, "\"key=value\""},
    {"Tree 0", false, 0, 0, nullptr, "no words"},
};

TEST(PostMenuLines, LinesAreReadWithTheirKindAndFeatureOrRefusedNamingTheWord) {
  for (const SParseCase& c : kParseCases) {
    SCOPED_TRACE(c.text);
    SLine line;
    std::string reason;
    const bool good = ParseLine(c.text, [](const std::string&) { return false; }, &line, &reason);
    EXPECT_EQ(good, c.good) << reason;
    if (!c.good) {
      // The reason has to quote the whole line as it was written, besides the word or rule that
      // `named` gives.
      EXPECT_NE(reason.find(std::string("line \"") + c.text + "\""), std::string::npos) << reason;
      EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
      continue;
    }
    // Tree takes no words, so there are no arguments to read and being accepted is its whole
    // check.
    if (line.kind == tevlor::post::ELineKind::kTree) continue;
    SMenuArgs args;
    // Reading is done in two steps: ParseLine accepts the text and fills `line`, then
    // ParseMenuLine takes the command, kind and feature out of it. The test stops if this fails,
    // since `args` would not be filled.
    ASSERT_TRUE(ParseMenuLine(line, &args, &reason));
    EXPECT_EQ(args.command, c.command);
    EXPECT_EQ(args.kind, c.kind);
    EXPECT_EQ(args.hasFeature, c.feature != nullptr);
    // The guard keeps a null pointer out of the string comparison; that no feature was read is
    // already checked through hasFeature.
    if (c.feature != nullptr) {
      EXPECT_EQ(args.feature, c.feature);
    }
  }
}

// A tree of the results item, two cut plots and a surface plot that shares
// a cut plot's name.
struct SItem {
  int32_t kind;
  const char* name;
  const char* uid;
};
// The position in this array serves as both id and order of an item. "Cut Plot 1" stands under
// kinds 0 and 1, so a lookup that ignored the kind would return the wrong key in one of the two
// cases.
const SItem kTree[] = {
    {-1, "Results", ""},
    {0, "Cut Plot 1", "{c1}"},
    {0, "Cut Plot 2", "{c2}"},
    {1, "Cut Plot 1", "{s1}"},
};

int32_t TreeCount() { return static_cast<int32_t>(std::size(kTree)); }
// Returns 1 with the member filled, or 0 for an index outside 0 to 3, leaving the caller's struct
// untouched. The struct is reset first, so fields not set here hold their defaults.
int32_t TreeMember(int32_t index, SQV03TreeMember* m) {
  if (index < 0 || index >= TreeCount()) return 0;
  *m = SQV03TreeMember{};
  m->kind = kTree[index].kind;
  m->id = index;
  m->order = index;
  // Nothing checks the length here: names and keys added to the tree must fit the member's arrays
  // with their closing zero.
  std::strcpy(m->name, kTree[index].name);
  std::strcpy(m->uid, kTree[index].uid);
  return 1;
}

class FeatureTree : public ::testing::Test {
 protected:
  // The source is set for the whole process and its lambda holds `this`, so TearDown must replace
  // it before the fixture is destroyed. The lambda reads `selected` at each call, which lets a
  // test change the selection after SetUp.
  void SetUp() override {
    qv::host::SFeatureTreeSource source;
    source.count = TreeCount;
    source.member = TreeMember;
    source.selectedNames = [this] { return selected; };
    qv::host::SetFeatureTreeSource(source);
  }
  void TearDown() override { qv::host::SetFeatureTreeSource({}); }
  std::vector<std::string> selected;
};

TEST_F(FeatureTree, ANameOrAKeyFindsTheFeatureOfItsKindOnly) {
  using qv::host::FeatureIdByName;
  EXPECT_EQ(FeatureIdByName(0, L"Cut Plot 2"), L"{c2}");
  EXPECT_EQ(FeatureIdByName(1, L"Cut Plot 1"), L"{s1}") << "the same name in another kind";
  EXPECT_EQ(FeatureIdByName(0, L"{c1}"), L"{c1}") << "a key is taken as it is";
  EXPECT_EQ(FeatureIdByName(1, L"{c1}"), L"") << "a key of another kind";
  EXPECT_EQ(FeatureIdByName(0, L"Cut Plot 3"), L"");
  EXPECT_EQ(FeatureIdByName(-1, L"Results"), L"") << "the results item is no feature";
  EXPECT_EQ(FeatureIdByName(0, L"cut plot 1"), L"") << "names are compared exactly";
  // The member list includes the results item, though the lookup refuses it: four entries, with
  // "{c2}" at index 2. The size is asserted first because the next line indexes into the list.
  ASSERT_EQ(qv::host::FeatureTreeMembers().size(), 4u);
  EXPECT_EQ(qv::host::FeatureTreeMembers()[2].identifier, L"{c2}");
}

TEST_F(FeatureTree, TheSelectionCountsTheTreeItemsItNamesAndOneWithoutAny) {
  struct SCount {
    std::vector<std::string> selected;
    int32_t count;
  };
  // The count is never below 1, even for an empty selection. "Cut Plot 1" counts once although two
  // items bear that name. In the last row only "Cut Plot 2" counts: "Front Plane" is not in the
  // tree and the results item is left out.
  const SCount counts[] = {
      {{}, 1},
      {{"Front Plane"}, 1},
      {{"Cut Plot 1"}, 1},
      {{"Cut Plot 1", "Cut Plot 2"}, 2},
      {{"Cut Plot 2", "Front Plane", "Results"}, 1},
  };
  for (const SCount& c : counts) {
    selected = c.selected;
    EXPECT_EQ(qv::host::SelectedTreeItemCount(), c.count);
    // Creating the collection and querying the interface each give a reference of their own, so
    // both pointers are released at the end of every round.
    IUnknown* collection = nullptr;
    ASSERT_EQ(qv::host::CreateSelectionCollection(&collection), S_OK);
    IPostItemCollection* items = nullptr;
    ASSERT_EQ(collection->QueryInterface(IID_IPostItemCollection, reinterpret_cast<void**>(&items)), S_OK);
    // Zero is not an expected count in any row, so a GetCount that returned S_OK without writing
    // would still be caught.
    int32_t told = 0;
    EXPECT_EQ(items->GetCount(&told), S_OK);
    EXPECT_EQ(told, c.count);
    EXPECT_EQ(items->GetCount(nullptr), E_POINTER);
    items->Release();
    collection->Release();
  }
}

}  // namespace

// The solver's warnings of a results file: read with their arguments, and
// a damaged block stops the reading without overrunning it.
#include <cstring>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::file_bytes;
using viewertest::ScratchFile;
using viewertest::Viewer;

void put_int(std::vector<char>* out, int32_t v) {
  const char* p = reinterpret_cast<const char*>(&v);
  out->insert(out->end(), p, p + 4);
}

// A stored text: its byte length with the terminating zero, then the units.
void put_text(std::vector<char>* out, const std::u16string& text) {
  // The length counts bytes, not units: "Outlet 1" has 8 units and is stored as 18. The copy below
  // may read the two extra bytes because c_str() ends in a zero unit.
  put_int(out, static_cast<int32_t>(2 * text.size() + 2));
  const char* p = reinterpret_cast<const char*>(text.c_str());
  out->insert(out->end(), p, p + 2 * text.size() + 2);
}

// The corpus results file with a block 301 of `payload` appended.
std::vector<char> with_warnings(const std::vector<char>& payload) {
  std::vector<char> bytes = file_bytes(corpus("refined_results.fld"));
  put_int(&bytes, 301);
  // The size always matches the payload, so a damaged payload still sits in a well-formed block.
  put_int(&bytes, static_cast<int32_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// Each warning is a code, a text, an argument count and the arguments. The damage test patches by
// offset: version at 0, count at 4, first code at 8, first text length at 12. A change of layout
// here must be carried over there.
std::vector<char> two_warnings() {
  std::vector<char> p;
  put_int(&p, 1);  // version
  put_int(&p, 2);
  put_int(&p, 17);
  put_text(&p, u"Vortex crosses the pressure opening %s");
  put_int(&p, 1);
  put_text(&p, u"Outlet 1");
  put_int(&p, 4);
  put_text(&p, u"Maximum number of iterations reached");
  put_int(&p, 0);
  return p;
}

// Returns the list whatever the load gave, so callers check loaded themselves.
const FLD_WARNINGS* load_and_list(const Viewer& v, const std::vector<char>& bytes, int32_t* loaded) {
  ScratchFile file(bytes);
  *loaded = v.load(file.path);
  return v.fn<PFN_GetWarnings>("GetWarnings")();
}

TEST(WWarnings, WarningsWithTheirArguments) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  int32_t loaded = 0;
  const FLD_WARNINGS* list = load_and_list(v, with_warnings(two_warnings()), &loaded);
  ASSERT_EQ(loaded, 1);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->items[0].code, 17);
  EXPECT_EQ(std::u16string(list->items[0].text), u"Vortex crosses the pressure opening %s");
  ASSERT_EQ(list->items[0].arg_count, 1);
  EXPECT_EQ(std::u16string(list->items[0].args[0]), u"Outlet 1");
  EXPECT_EQ(list->items[1].code, 4);
  EXPECT_EQ(list->items[1].arg_count, 0);
  v.free_memory();
  // The list is fetched anew, as the pointer taken before free_memory is not used again.
  EXPECT_EQ(v.fn<PFN_GetWarnings>("GetWarnings")()->count, 0);
}

TEST(WWarnings, DamagedBlocksKeepWhatWasReadBefore) {
  const std::vector<char> sound = two_warnings();
  auto patched = [&](size_t at, int32_t value) {
    std::vector<char> p = sound;
    std::memcpy(p.data() + at, &value, 4);
    return p;
  };
  // Counted back from the end: the last argument count (4), the 36 units with their zero (74) and
  // the length itself (4) put it at 206 - 82 = 124.
  const size_t second_text_length = sound.size() - 4 - (2 * 36 + 2) - 4;
  // The count is the number of warnings read whole before the damage. The cut drops the last
  // argument count and the second text's zero, so only the first warning remains.
  struct Case {
    const char* id;
    std::vector<char> payload;
    int32_t count;
  } cases[] = {
      {"version 2", patched(0, 2), 0},
      {"huge count", patched(4, 0x7fffffff), 0},
      {"negative count", patched(4, -1), 0},
      {"odd text length", patched(12, 7), 0},
      {"text past the block", patched(12, 1 << 20), 0},
      {"second text past the block", patched(second_text_length, 4000), 1},
      {"cut", std::vector<char>(sound.begin(), sound.end() - 6), 1},
  };
  // One viewer serves all cases, so each load must replace the previous list: the last two cases
  // both expect 1, not a growing count.
  Viewer v;
  ASSERT_TRUE(v.loaded());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t loaded = 0;
    const FLD_WARNINGS* list = load_and_list(v, with_warnings(c.payload), &loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(list->count, c.count);
  }
}

}  // namespace

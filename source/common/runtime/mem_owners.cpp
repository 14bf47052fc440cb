// The allocation tag table built from mem_owners.inc. Names are padded with
// blanks to 60 characters ("Unknown" to 13), the width the MEM_STATUS report
// prints them in.
#include "common/runtime/mem_owners.h"

namespace {

constexpr int kNameWidth = 60;

// A tag name blank-padded to the report's width, built at compile time; a
// name longer than the width does not compile.
struct PaddedName {
  char text[kNameWidth + 1];

  constexpr PaddedName(const char* name) : text{} {
    int i = 0;
    for (; name[i] != '\0'; ++i) {
      if (i == kNameWidth) throw "allocation tag name longer than the report width";
      text[i] = name[i];
    }
    for (; i < kNameWidth; ++i) text[i] = ' ';
  }
};

constexpr PaddedName kPaddedNames[] = {
#define MEM_OWNER(name) PaddedName(#name),
#include "common/runtime/mem_owners.inc"
#undef MEM_OWNER
};

}  // namespace

const SMemOwner mem_owner_names[MEM_OWNER_COUNT] = {
    {"Unknown      ", mem__Unknown},
#define MEM_OWNER(name) {kPaddedNames[name - 1].text, name},
#include "common/runtime/mem_owners.inc"
#undef MEM_OWNER
};

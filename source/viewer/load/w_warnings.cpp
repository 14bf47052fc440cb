// The solver's warnings of a results file (block 301) and their hand-out.
//
// Block 301: a version int (only 1 is read), a warning count W, then W
// warnings, each an int code, an int byte length b and b bytes of UTF-16
// text with its terminating zero, an int argument count m and m argument
// texts of the same form. Every count and length is checked against what
// the block still holds before anything is read or allocated; a bad one
// ends the reading and keeps the warnings read before it.
#include <string>
#include <vector>

#include "common/results/b_io_block.h"
#include "platform/export.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/fieldviewer_api.h"
#include "viewer/load/w_input2.h"

namespace {

constexpr int32_t kWarningsBlock = 301;

bool read_warning(SPlainBlock* r, SFieldWarning* w) {
  int32_t args = 0;
  if (!r->ints(&w->code, 1) || !r->text(&w->text) || !r->ints(&args, 1)) return false;
  // Each argument takes at least its length word.
  if (!r->fits(args, 4)) return false;
  w->args.resize(static_cast<size_t>(args));
  for (std::u16string& arg : w->args)
    if (!r->text(&arg)) return false;
  return true;
}

// The C view of FieldWarnings that GetWarnings hands out.
std::vector<FLD_WARNING> WarningItems;
std::vector<std::vector<const char16_t*>> WarningArgs;
FLD_WARNINGS WarningList{0, nullptr};

}  // namespace

int read_field_warnings(CFldFile* file) {
  FieldWarnings.clear();
  SPlainBlock r(file, kWarningsBlock);
  if (!r.found) return 0;
  int32_t head[2];
  if (!r.ints(head, 1) || head[0] != 1 || !r.ints(&head[1], 1)) return 0;
  // Each warning takes at least its code and two counts.
  if (!r.fits(head[1], 12)) return 0;
  for (int32_t i = 0; i < head[1]; ++i) {
    SFieldWarning w;
    if (!read_warning(&r, &w)) return 0;
    FieldWarnings.push_back(std::move(w));
  }
  return 1;
}

QV_EXPORT const FLD_WARNINGS* GetWarnings() {
  try {
    WarningItems.clear();
    WarningArgs.assign(FieldWarnings.size(), {});
    for (size_t i = 0; i < FieldWarnings.size(); ++i) {
      const SFieldWarning& w = FieldWarnings[i];
      for (const std::u16string& arg : w.args) WarningArgs[i].push_back(arg.c_str());
      WarningItems.push_back(FLD_WARNING{w.code, w.text.c_str(), static_cast<int32_t>(w.args.size()),
                                         WarningArgs[i].data()});
    }
    WarningList = FLD_WARNINGS{static_cast<int32_t>(WarningItems.size()), WarningItems.data()};
    return &WarningList;
  } catch (...) {
    WarningList = FLD_WARNINGS{0, nullptr};
    return &WarningList;
  }
}

// Whether the results library's own report of a load ("Data loaded ...")
// is shown on standard error (--verbose); otherwise it is held back and
// shown only when the load fails. Every results verb of `tevlor` sets it
// once before its first load. Kept apart from results_client.h, whose
// Windows names the modelling kernel's clash with.
#pragma once

#include <cstdio>

namespace tevlor {

void ShowLibraryReports(bool shown);

// Whether a results library instance that goes out of use is left loaded,
// with its field, to the end of the process instead of being released and
// unloaded (its private copy's file is deleted either way). Set by a
// process that ends with its verb: the system takes the memory back at the
// exit, while giving back each of the field's blocks first cost about a
// thirtieth of a probe. Off by default, and without effect under
// AddressSanitizer, whose leak check then sees every block given back.
void LeaveLibrariesToProcessEnd(bool leave);

// The results library's reports during one call ("Data loaded", "Collect
// ... OK"), which it writes to standard output and error: the verbs keep
// standard output for their answer. With --verbose the reports go to
// standard error; otherwise they are held and shown on standard error only
// when End is told the call failed, where they may tell why.
class CLibraryReport {
 public:
  CLibraryReport();
  ~CLibraryReport();
  CLibraryReport(const CLibraryReport&) = delete;
  CLibraryReport& operator=(const CLibraryReport&) = delete;
  void End(bool failed);

 private:
  int m_out = -1, m_err = -1;
  std::FILE* m_held = nullptr;
  bool m_ended = false;
};

}  // namespace tevlor

// Whether the results library's own report of a load ("Data loaded ...")
// is shown on standard error (--verbose); otherwise it is held back and
// shown only when the load fails. Every results verb of `tevlor` sets it
// once before its first load. Kept apart from results_client.h, whose
// Windows names the modelling kernel's clash with.
#pragma once

namespace tevlor {

void ShowLibraryReports(bool shown);

}  // namespace tevlor

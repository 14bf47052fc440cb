// The installation's bin folder: the only place code is loaded or programs
// are started from. It is the folder named by the environment variable
// TEVLOR_BIN_DIR when that holds an absolute path (tests and the tevlor
// command set it), otherwise the folder of the running program.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// POSIX path without a trailing slash; empty when it cannot be found.
std::string bin_folder();
// Sets TEVLOR_BIN_DIR, so that every module of the process agrees. False
// for a path that is not absolute.
bool set_bin_folder(std::string_view absolute_path);

}  // namespace qv

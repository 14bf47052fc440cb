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

// True for a plain file name: not empty, not "." or "..", no separator and
// no embedded zero.
bool is_plain_name(std::wstring_view name);

// The absolute path of the bin folder's file `file_name`, for the plain
// name `name` it was made from. Empty, with the last error set, when the
// name is not plain (ERROR_INVALID_NAME) or there is no bin folder
// (ERROR_PATH_NOT_FOUND).
std::string bin_folder_file(std::wstring_view name, const std::string& file_name);

}  // namespace qv

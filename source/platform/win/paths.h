// Stored paths keep the system's backslash form (in files, records and
// settings); they become POSIX paths only where a file is opened.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qv {

// "\\proj\\a.fld" -> "/proj/a.fld" (UTF-8). Both separators are accepted.
std::string to_posix_path(std::wstring_view stored);
// "/proj/a.fld" -> "\\proj\\a.fld".
std::wstring to_stored_path(std::string_view posix);

// The folder part and the last name of a stored or POSIX path.
std::wstring path_folder(std::wstring_view path);
std::wstring path_name(std::wstring_view path);
bool path_is_absolute(std::wstring_view path);
bool has_path_separator(std::wstring_view text);

}  // namespace qv

// C stream opening with a wide path (and a wide mode), as the file readers
// and writers of the system open their files.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
// 0 on success, -1 with errno set, as the C runtime's calls.
int _waccess(const wchar_t* path, int mode);  // mode: 0 exists, 2 write, 4 read, 6 both
int _wunlink(const wchar_t* path);
int _wremove(const wchar_t* path);
int _wrename(const wchar_t* from, const wchar_t* to);

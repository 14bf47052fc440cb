// Files and folders, addressed by stored (backslash) or POSIX paths. The
// Windows-shaped calls report failure as FALSE with GetLastError; the qv::
// calls say true or false.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  wchar_t cFileName[MAX_PATH];
  wchar_t cAlternateFileName[14];
};

DWORD GetFileAttributesW(LPCWSTR path);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);

// The pattern is the last name of `path` ("*" and "?" wildcards, matched
// without regard to case; "*.*" matches every name). "." and ".." are
// never listed. Names longer than MAX_PATH - 1 characters are skipped.
HANDLE FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

namespace qv {

enum class FindKind { any, files, folders };

bool file_exists(std::wstring_view path);    // a regular file
bool folder_exists(std::wstring_view path);  // a folder
// One level; false when it already exists.
bool create_folder(std::wstring_view path);
// With all missing parents; true when the folder exists afterwards.
bool create_folder_tree(std::wstring_view path);
bool delete_file(std::wstring_view path);
bool remove_empty_folder(std::wstring_view path);
// The folder with everything in it; symbolic links are removed, not followed.
bool remove_folder_tree(std::wstring_view path);
// Names (not paths) in `folder` that match `pattern`, sorted.
std::vector<std::wstring> find_files(std::wstring_view folder, std::wstring_view pattern,
                                     FindKind kind = FindKind::any);
// Copies through a temporary file beside the target that is then renamed
// into place, so the target is never seen half written; the copy keeps the
// source's permission bits. With fail_if_exists an existing target stays.
bool copy_file(std::wstring_view from, std::wstring_view to, bool fail_if_exists);
bool move_file(std::wstring_view from, std::wstring_view to, bool replace_existing);
bool wildcard_match(std::wstring_view pattern, std::wstring_view name);

}  // namespace qv

// Named shared-memory sections with the Windows calls' shapes: one process
// creates or opens a section by name, maps views of it and closes it with
// CloseHandle. Sections are process-wide: every deliverable carries its own
// copy of this layer, so the sections live as 0600 files in one private
// folder (mode 0700) that the first copy makes and names to the others
// through the environment. A name is a key, never a path: it is hex-coded
// into the file name. Other processes cannot open them.
#pragma once

#include <cstddef>

#include "platform/win/wintypes.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Only paging-file sections (file = INVALID_HANDLE_VALUE) are supported;
// a name is required. With the name in use the existing section is
// returned (grown to the size asked when it is smaller) and GetLastError
// says ERROR_ALREADY_EXISTS. Null with the error set on failure.
HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD size_high, DWORD size_low,
                          LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no section has that name.
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
// bytes 0 maps the whole section from the offset on.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, size_t bytes);
BOOL UnmapViewOfFile(const void* view);

namespace qv {
// Removes the section folder this copy made (tests and unload).
void remove_named_sections();
}  // namespace qv

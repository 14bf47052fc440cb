// Path operations on the system's stored form of paths (backslashes); an
// extension is the part after the last point of the last component.
#pragma once

#include <string>

// Removes the extension, then appends `extension`, with a point before it
// unless it starts with one (an empty extension leaves a final point).
void ChangeFileExt(std::wstring& path, const std::wstring& extension);
// Deletes the text from the last point on, unless that point belongs to a
// folder name or there is none.
void RemoveFileExt(std::wstring& path);
// The text after the last backslash; the whole path when it has none.
std::wstring ExtractFileName(const std::wstring& path);
// The text before the last backslash; empty when it has none.
std::wstring ExtractFileDir(const std::wstring& path);

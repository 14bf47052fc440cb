// The shell's "open" action on a document. Nothing is started here: the
// terminal (standard error) gets "open PATH" and the prompt log records
// the same text, so a run shows and a test reads what would have opened.
#pragma once

#include <string>

namespace qv {

void ShellOpenDocument(const std::wstring& path);

}  // namespace qv

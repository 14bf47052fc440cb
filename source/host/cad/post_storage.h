// The host's stored form of a post document: FOLDER/post/<configuration>
// .qvpost holds the int version (302) and then the document's feature
// archive, its image attributes and its wall reference temperatures, each
// written by the post document itself for that version.
//
// A file is written to a temporary name beside it and renamed over the old
// one, so a failed write leaves the stored work as it was. A file that
// cannot be read back is renamed to <configuration>.qvpost.bad before
// anything writes a new one, the user is told so, and the document opens
// as a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct IPostDoc;

namespace qv::host {

// The version the host writes and hands to the post document.
inline constexpr int32_t kPostFileVersion = 302;

// What reading a stored post document came to.
struct PostFileOutcome {
  bool present = false;  // a file was there to read
  int32_t version = 0;   // as stored; 0 when not even that could be read
  int32_t result = 0;    // 0 read whole, 1 unreadable
  uint64_t bytes = 0;    // the file's size
  std::filesystem::path kept;  // the .bad name it was renamed to, when unreadable
};

// FOLDER/post/<configuration>.qvpost
std::filesystem::path post_file_path(const std::filesystem::path& folder, const std::string& configuration);

// Writes the document's stored form to `file`; false with the reason when
// the document refuses or the file cannot be written (the old file stays).
bool store_post_document(IPostDoc* doc, const std::filesystem::path& file, std::string* error);

// Reads `file` into the document. A missing file reads nothing. An
// unreadable one (short, damaged, a section that fails, bytes left over)
// gives result 1: the document is put back to a new document's state, the
// file is renamed to FILE.bad and a prompt names both, with `reason` (the
// module's text of the failure, when it has one).
PostFileOutcome load_post_document(IPostDoc* doc, const std::filesystem::path& file,
                                   const std::function<std::wstring()>& reason = {});

}  // namespace qv::host

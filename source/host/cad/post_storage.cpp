// The host's stored post document (see post_storage.h).
#include "host/cad/post_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"

namespace qv::host {

namespace fs = std::filesystem;

namespace {

// The three sections after the version, in stream order; 0 when all of
// them finished.
HRESULT SerializeSections(IPostDoc* doc, CArchive& ar, int32_t version) {
  // The sections share one archive and carry no marker of their own here, so this order is part of
  // the file format and serves both writing and reading. A result other than S_OK ends the run and
  // becomes S_FALSE, so the sections after it are not touched.
  if (doc->SerializeFeatures(&ar, version) != S_OK) return S_FALSE;
  if (doc->SerializeImageAttributes(&ar, version) != S_OK) return S_FALSE;
  return doc->SerializeWallTrefs(&ar, version) != S_OK ? S_FALSE : S_OK;
}

// A load that fails at its first byte puts every section of the feature
// archive back to a new document's state; the wall reference temperatures
// go with the features.
void ResetToNewDocument(IPostDoc* doc) {
  doc->ReleaseAllFeatures();
  // An archive over an empty span has nothing to read, which brings about the first-byte failure
  // described above. The result is dropped because failing is the purpose of the call.
  CArchive empty{std::span<const uint8_t>{}};
  doc->SerializeFeatures(&empty, kPostFileVersion);
}

bool WriteWhole(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than it was offered, so the loop goes on from where the last call
  // stopped.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  const bool synced = done == bytes.size() && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when the write or
  // the sync failed.
  return ::close(fd) == 0 && synced;
}

bool ReadWhole(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// An empty `kept` means that the rename failed, and it selects the other ending of the message.
void TellUnreadable(const fs::path& file, const fs::path& kept, const std::wstring& reason) {
  std::wstring text = L"The stored post-processor document " + qv::from_utf8(file.string()) + L" cannot be read";
  if (!reason.empty()) text += L" (" + reason + L")";
  text += kept.empty() ? L"; it could not be renamed and is left as it is."
                       : L". It was kept as " + qv::from_utf8(kept.string()) + L"; the post features start empty.";
  MessageBoxW(nullptr, text.c_str(), L"Post-processor", MB_OK | MB_ICONWARNING);
}

}  // namespace

fs::path post_file_path(const fs::path& folder, const std::string& configuration) {
  return folder / "post" / (configuration + ".qvpost");
}

bool store_post_document(IPostDoc* doc, const fs::path& file, std::string* error) {
  std::vector<uint8_t> bytes;
  {
    // The whole form is built in memory first, so a document that refuses leaves the disk
    // untouched.
    CArchive ar(bytes);
    ar << kPostFileVersion;
    if (SerializeSections(doc, ar, kPostFileVersion) != S_OK) {
      *error = "the post document could not be stored";
      return false;
    }
  }
  std::error_code ec;
  // A failure here is not tested, since opening the temporary file in a missing folder fails and
  // is reported below.
  fs::create_directories(file.parent_path(), ec);
  fs::path temporary = file;
  // This appends to the name without a separator, so a.qvpost becomes a.qvpost.tmp in the same
  // folder, where rename can replace the old file in one step.
  temporary += ".tmp";
  if (!WriteWhole(temporary, bytes)) {
    fs::remove(temporary, ec);
    *error = "cannot write " + temporary.string();
    return false;
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    *error = "cannot rename " + temporary.string() + " to " + file.string();
    return false;
  }
  return true;
}

PostFileOutcome load_post_document(IPostDoc* doc, const fs::path& file, const std::function<std::wstring()>& reason) {
  PostFileOutcome outcome;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return outcome;
  outcome.present = true;
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadWhole(file, &bytes) ? S_OK : S_FALSE;
  outcome.bytes = bytes.size();
  std::wstring why;
  if (hr == S_OK) {
    try {
      CArchive ar{std::span<const uint8_t>(bytes)};
      ar >> outcome.version;
      hr = SerializeSections(doc, ar, outcome.version);
      // The reason is asked for before the reset below calls into the document again.
      if (hr != S_OK && reason) why = reason();
      if (hr == S_OK && ar.GetBytesLeft() != 0) {
        hr = S_FALSE;
        why = std::to_wstring(ar.GetBytesLeft()) + L" bytes follow the stored sections";
      }
    } catch (const CArchiveException&) {
      hr = S_FALSE;  // not even the version
      why = L"the file ends before its version";
    }
  } else {
    why = L"the file cannot be read";
  }
  if (hr == S_OK) return outcome;
  outcome.result = 1;
  // Sections read before the failure may already have filled the document, so it is cleared
  // whichever step failed.
  ResetToNewDocument(doc);
  fs::path kept = file;
  kept += ".bad";
  fs::rename(file, kept, ec);
  // Set only after a successful rename, so an empty path tells the caller that the file still has
  // its old name.
  if (!ec) outcome.kept = kept;
  TellUnreadable(file, outcome.kept, why);
  return outcome;
}

}  // namespace qv::host

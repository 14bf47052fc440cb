// The picture commands' words of `tevlor post`; see post_picture_lines.h.
#include "host/cli/post_picture_lines.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "host/cli/post_view_lines.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/win/wtext.h"
#include "post/dialogs/CSaveImageDlg.h"
#include "post/export/DibFile.h"

namespace tevlor::post {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The path is tidied by its text alone, without looking at the disk: sub/../a.bmp becomes a.bmp in
// the folder. With an empty folder a relative path stays relative.
std::string Absolute(const std::string& path, const std::string& folder) {
  std::filesystem::path p(path);
  if (p.is_relative() && !folder.empty()) p = std::filesystem::path(folder) / p;
  return p.lexically_normal().string();
}

// Puts a word back together as it stood in the line, for use in messages.
std::string WordText(const SWord& w) { return w.keyed ? w.key + "=" + w.text : w.text; }

// Answers false in every case, so a parser can set the reason and leave in one return statement.
bool Refuse(const SLine& line, const std::string& why, std::string* reason) {
  *reason = "line " + Quoted(line.text) + ": " + why;
  return false;
}

// One word of OnSaveImage2 into `out`; false when it is none of them or
// given twice.
bool TakeSaveImageWord(const SWord& w, const std::string& folder, SSaveImageAnswers* out) {
  // The assignment itself yields true, so the first cancel is taken and a second one is refused.
  if (!w.keyed) return w.text == "cancel" && !out->cancel ? (out->cancel = true) : false;
  // Exactly one digit is taken, so 7 and 05 both fall through to the refusal at the end.
  if (w.key == "preset" && !out->preset && w.text.size() == 1 && w.text[0] >= '0' && w.text[0] <= '6') {
    out->preset = w.text[0] - '0';
    return true;
  }
  if (w.key == "size" && !out->width) {
    int width = 0, height = 0;
    std::string ignored;
    // Parsed into locals, so a bad size leaves `out` alone. Width and height are stored together,
    // which is why testing the width is enough to notice a repeat.
    if (!ParseViewSize(w.text, &width, &height, &ignored)) return false;
    out->width = width;
    out->height = height;
    return true;
  }
  // Stores the path and accepts the word in one step; a stored path is not empty, so the answer is
  // true.
  if (w.key == "file" && out->file.empty() && !w.text.empty()) return !(out->file = Absolute(w.text, folder)).empty();
  if (w.key == "series" && out->folder.empty() && !w.text.empty())
    return !(out->folder = Absolute(w.text, folder)).empty();
  if (w.key == "template" && out->nameTemplate.empty() && !w.text.empty()) {
    out->nameTemplate = w.text;
    return true;
  }
  return false;
}

}  // namespace

bool ParseCopyImageLine(const SLine& line, const std::string& projectFolder, std::string* file, std::string* reason) {
  if (line.args.size() != 1 || line.args[0].key != "file" || line.args[0].text.empty())
    return Refuse(line, "OnCopyImage takes file=PATH, not " + Quoted(WordText(line.args[0])), reason);
  *file = Absolute(line.args[0].text, projectFolder);
  return true;
}

void ReportClipboardPicture(SLineReport* report) {
  const auto dib = qv::ui::clipboard_dib();
  // Stays null when there is no picture, so the report shows the field either way; the first
  // member set turns it into an object.
  Json clipboard = nullptr;
  if (dib && dib->size() >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER header{};
    // Copied out because the clipboard bytes need not be aligned for the header; the size test
    // above keeps the copy within them.
    std::memcpy(&header, dib->data(), sizeof header);
    clipboard["width"] = static_cast<int32_t>(header.biWidth);
    clipboard["height"] = static_cast<int32_t>(header.biHeight);
    clipboard["bits"] = static_cast<int32_t>(header.biBitCount);
    clipboard["bytes"] = static_cast<int64_t>(dib->size());
  }
  report->out["clipboard"] = std::move(clipboard);
}

bool WriteClipboardPicture(const std::string& file, SLineReport* report, std::string* reason) {
  // Reported before anything can fail, so a failed write still tells what the clipboard held.
  ReportClipboardPicture(report);
  const auto dib = qv::ui::clipboard_dib();
  if (!dib || dib->size() < sizeof(BITMAPINFOHEADER)) {
    *reason = "OnCopyImage: the clipboard holds no picture";
    return false;
  }
  // The packed picture: header, colour table and rows in one block, kept
  // aligned for the header's reading.
  std::vector<uint32_t> block((dib->size() + 3) / 4);
  // The block is rounded up to whole 32-bit words: 41 bytes take 11 words, and the 3 spare bytes
  // stay zero.
  std::memcpy(block.data(), dib->data(), dib->size());
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(block.data());
  if (WriteDIBFile(qv::from_utf8(file), header, nullptr) != 1) {
    *reason = "OnCopyImage: " + Quoted(file) + " cannot be written";
    return false;
  }
  report->out["file"] = file;
  return true;
}

bool ParseSaveImageLine(const SLine& line, const std::string& projectFolder, SSaveImageAnswers* out,
                        std::string* reason) {
  // Each word is judged alone first; the checks below then compare the words, so their order in
  // the line does not matter.
  for (const SWord& w : line.args)
    if (!TakeSaveImageWord(w, projectFolder, out))
      return Refuse(line, "OnSaveImage2 takes preset=0..6, size=WxH, file=PATH or series=FOLDER template=TEXT, "
                          "and cancel; not " + Quoted(WordText(w)),
                    reason);
  if (!out->file.empty() && !out->folder.empty())
    return Refuse(line, "OnSaveImage2 takes file= or series=, not both", reason);
  // True when just one of the two is given: a folder needs a template, and a template needs a
  // folder.
  if (out->folder.empty() != out->nameTemplate.empty())
    return Refuse(line, "OnSaveImage2 takes series=FOLDER with template=TEXT", reason);
  // A size without a preset passes, because ScriptSaveImageDialog then picks preset 5 itself.
  if (out->width && out->preset && *out->preset != 5)
    return Refuse(line, "OnSaveImage2 takes size= with the custom preset 5 only", reason);
  return true;
}

void ScriptSaveImageDialog(const SSaveImageAnswers& a) {
  using Step = qv::ui::SDialogStep;
  std::vector<Step> steps;
  // Cancel wins over all other words: the script is the single cancel step and the rest is
  // dropped.
  if (a.cancel) {
    qv::ui::ScriptDialog(kSaveImageTemplate, {Step::Cancel()});
    return;
  }
  const std::optional<int> preset = a.width ? std::optional<int>(5) : a.preset;
  // The digit indexes the button ids directly, relying on the parser's limit of 0 to 6. The preset
  // is clicked before the size is typed, as the two edits belong to the custom preset.
  if (preset) steps.push_back(Step::Click(kSizePresetIds[*preset]));
  if (a.width) {
    steps.push_back(Step::Type(kWidthEdit, std::to_wstring(*a.width)));
    steps.push_back(Step::Type(kHeightEdit, std::to_wstring(*a.height)));
  }
  // The output mode is clicked before its edits are filled. With neither a folder nor a file, the
  // dialog keeps its own mode and path.
  if (!a.folder.empty()) {
    steps.push_back(Step::Click(kOutputModeFirst + 1));
    steps.push_back(Step::Type(kFolderEdit, qv::from_utf8(a.folder)));
    steps.push_back(Step::Type(kNameTemplateEdit, qv::from_utf8(a.nameTemplate)));
  } else if (!a.file.empty()) {
    steps.push_back(Step::Click(kOutputModeFirst));
    steps.push_back(Step::Type(kPathEdit, qv::from_utf8(a.file)));
  }
  // The OK button clicked (Enter in an edit would only validate it).
  steps.push_back(Step::Click(IDOK));
  qv::ui::ScriptDialog(kSaveImageTemplate, std::move(steps));
}

}  // namespace tevlor::post

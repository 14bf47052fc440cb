// The picture commands of `tevlor post` with words:
//   OnCopyImage file=PATH      the copy, then the clipboard's picture
//                              written to PATH as a bitmap file
//   OnSaveImage2 [preset=0..6] [size=WxH] [file=PATH | series=FOLDER
//                template=TEXT] [cancel]
//                              the save-picture dialog answered as a user
//                              would: the size preset (5 with size=, the
//                              dialog's own choice without), one file or a
//                              numbered series, then OK (or Cancel)
// PATH and FOLDER are made absolute against the project folder. A picture
// at another size than the view's is written from the next frame, which
// the line's settling repaint draws.
#pragma once

#include <optional>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

namespace tevlor::post {

struct SSaveImageAnswers {
  bool cancel = false;
  std::optional<int> preset;
  std::optional<int> width, height;
  std::string file;    // one file (absolute)
  std::string folder;  // a series (absolute)
  std::string nameTemplate;
};

// The words of OnCopyImage: file=PATH. False with the reason (bad usage).
bool ParseCopyImageLine(const SLine& line, const std::string& projectFolder, std::string* file, std::string* reason);
// Writes the clipboard's picture to `file`; false with the reason when the
// clipboard holds none or the file cannot be written. out.clipboard
// describes the picture (width, height, bits, bytes), null without one.
bool WriteClipboardPicture(const std::string& file, SLineReport* report, std::string* reason);
// The clipboard's picture described in out.clipboard.
void ReportClipboardPicture(SLineReport* report);

// The words of OnSaveImage2. False with the reason (bad usage).
bool ParseSaveImageLine(const SLine& line, const std::string& projectFolder, SSaveImageAnswers* out,
                        std::string* reason);
// Queues the answers for the next showing of the save-picture dialog.
void ScriptSaveImageDialog(const SSaveImageAnswers& answers);

}  // namespace tevlor::post

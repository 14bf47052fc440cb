// The results summary dialog (template 17999), modeless: the document's
// results summary text in a resizable text area (1069), OK, Help (9) and
// Save (14376). Save asks for a text file (title 420, name 521 + ".txt",
// the project folder, "*.TXT") and writes the whole text with CR LF line
// ends. An existing file is replaced only after the user agrees; the text
// goes to a temporary file beside the target that is then renamed over
// it, so the target is either replaced whole or left as it was. A file
// that cannot be written is reported ("'%s' cannot be written.").
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"
#include "post/dialogs/CDlgResizer.h"

class CDoc;

class CSummaryDialog : public qv::ui::CDialog, public CDlgResizer {
 public:
  static constexpr int32_t kTemplate = 17999;
  static constexpr int32_t kText = 1069;
  static constexpr int32_t kSaveButton = 14376;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 8018;
  static constexpr int32_t kIcon = 14069;
  static constexpr unsigned kSaveTitle = 420;
  static constexpr unsigned kFileNameText = 521;

  CSummaryDialog(CDoc* doc, std::wstring text);

  const std::wstring& Text() const { return m_strText; }
  BOOL PreTranslateMessage(MSG* msg) override;
  // Writes the text to `path` (CR LF line ends) through a temporary file
  // renamed into place; false when it cannot be written.
  static bool WriteText(const std::wstring& path, const std::wstring& text);

 protected:
  // F1: the dialog's help topic.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  // The text area grows with the dialog; OK, Save and Help keep their
  // places to the lower right corner.
  void OnSize(int32_t width, int32_t height) override { CDlgResizer::OnSize(width, height); }
  void OnOK() override { DestroyWindow(); }
  void OnCancel() override { DestroyWindow(); }

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void OnSave();

  CDoc* m_doc;
  std::wstring m_strText;
};

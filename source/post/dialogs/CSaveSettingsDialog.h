// The save dialog of the saved view settings (template 17768): stores the
// display sheet's working copy under the name in edit 9417, a new record
// (a new UUID as its key) or, after the overwrite question, the record of
// that name. Names that differ only in letter case are separate records:
// the list's search ignores case, the record's does not. Delete (button
// 9420 or the Delete key in the list) as in the load dialog.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"

class CDoc;
class CModelView;
class CQVPostViewSettings;

class CSaveSettingsDialog : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 17768;
  static constexpr int32_t kDeleteButton = 9420;
  static constexpr int32_t kNameList = 9416;
  static constexpr int32_t kNameEdit = 9417;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 6016;

  CSaveSettingsDialog(qv::ui::CDialog* sheet, CDoc* document, CModelView* view, CQVPostViewSettings* workingCopy);

  // Saves under the edit's name; false (the dialog stays open) for an
  // empty name or a refused overwrite.
  bool Save();
  void DeleteSelected();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(int32_t id) override;
  void OnControlNotify(int32_t id, int32_t code) override;
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  CDoc* m_doc;
  CModelView* m_view;
  CQVPostViewSettings* m_settings;
};

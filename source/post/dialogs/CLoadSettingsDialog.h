// The load dialog of the saved view settings (template 17767): lists the
// names of the document's saved view-settings records; OK or a double
// click copies the chosen record into the display sheet's working copy
// and refreshes the sheet's pages; Delete (button 9419 or the Delete key
// in the list) removes a record after a confirmation, at once and for
// good. The protected entry (key = text 73) cannot be deleted.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/dialogs.h"

class CDoc;
class CModelView;
class CQVPostViewSettings;

class CLoadSettingsDialog : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 17767;
  static constexpr int32_t kDeleteButton = 9419;
  static constexpr int32_t kNameList = 9414;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 6017;

  // `workingCopy` is the sheet's copy; `refreshPages` puts it back into
  // the sheet's pages.
  CLoadSettingsDialog(qv::ui::CDialog* sheet, CDoc* document, CModelView* view, CQVPostViewSettings* workingCopy,
                      std::function<void()> refreshPages);

  // Loads the selected record; false (the dialog stays open) when none is
  // selected or no record has that name.
  bool LoadSelected();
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
  std::function<void()> m_refresh;
};

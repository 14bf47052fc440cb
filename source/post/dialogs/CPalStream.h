// CPalStream: tab 3 of the display palette sheet (template 20816, help
// 6013): how streamlines are drawn, one radio pair (9391 stores 1, 9392
// stores 0) in the working copy.
#pragma once

#include <cstdint>

#include "post/dialogs/CPalPage.h"

class CPalStream : public CPalPage {
 public:
  static constexpr int32_t kTemplateId = 20816;
  static constexpr int32_t kHelpContext = 6013;
  static constexpr int32_t kPageIndex = 3;
  static constexpr int32_t kFirstRadio = 9391;
  static constexpr int32_t kSecondRadio = 9392;

  explicit CPalStream(CPalSheet* sheet = nullptr);

  void RefreshFromCopy();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
};

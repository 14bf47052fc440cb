// The model simplification dialog (template 20860), modeless: the fillet
// features of the host model whose radius does not exceed a threshold, in
// a grid (14056: name, radius in the project's length unit). Picking rows
// selects those features in the host; the buttons suppress (14371) or
// restore (14372) the picked fillets, or suppress (14373) or restore
// (14374) all listed ones, after which the list is collected anew. 14375
// edits the threshold (CLengthValueDialog) and refreshes the list. The
// threshold starts at a tenth of the model's size, cut to one significant
// digit. A fillet already in the wanted state is left as it is.
//
// Keys: Enter closes only with the focus on OK; Escape closes. Help (9)
// and F1 show help 8017. Closing clears the host's selection.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"
#include "post/geometry/Component.h"

class CDoc;
struct IHostModelDoc;
namespace qv::ui {
class CGrid;
struct SGridEvent;
}  // namespace qv::ui

class CSimplifyDialog : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 20860;
  static constexpr int32_t kGrid = 14056;
  static constexpr int32_t kSuppressPicked = 14371;
  static constexpr int32_t kRestorePicked = 14372;
  static constexpr int32_t kSuppressAll = 14373;
  static constexpr int32_t kRestoreAll = 14374;
  static constexpr int32_t kThresholdButton = 14375;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 8017;
  static constexpr unsigned kNameText = 495;
  static constexpr unsigned kRadiusText = 496;

  explicit CSimplifyDialog(CDoc* doc);

  double Threshold() const { return m_dThreshold; }
  const CFilletList& Fillets() const { return m_lstFillets; }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // F1: the dialog's help topic.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnOK() override;
  void OnCancel() override;
  // However the window goes (the user, the document's closing of its
  // dialogs), the host's selection is cleared.
  void OnDestroy() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  qv::ui::CGrid* Grid() const;
  IHostModelDoc* Host() const;
  void FillGrid();
  void Refresh();
  void SelectPickedInHost();
  void SelectAllRows();
  void SuppressOrRestore(bool suppress);
  void EditThreshold();
  void OnGridEvent(qv::ui::SGridEvent& event);
  void ClearHostSelection();

  CDoc* m_pDoc;
  CFilletList m_lstFillets;
  double m_dThreshold = 0.0;
};

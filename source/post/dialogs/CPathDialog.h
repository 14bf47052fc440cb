// The path dialog (template 14014): composes an ordered path through the
// saved results files of the project for the mesh sheet's text output.
// Grid 14056 lists every results file of the project folder (position,
// time or iteration, path) in the results library's order; grid 14147 is
// the path being built. Add (14148) appends the all-files grid's current
// file (the same file may come twice); Remove (14149) removes the
// selected path rows but never the last one left; Reset (14151) gives one
// entry per distinct iteration (or time, for time-dependent results) in
// ascending order, the last of equal files taken. OK refuses an empty
// path and otherwise writes the path back to the caller's list.
//
// The caller's list is the path source: a non-empty list fills the path
// grid at start (else the default path does), and OK rewrites a list the
// caller gave.
//
// Keys: Enter acts only while the focus is on OK; Escape cancels. F1 and
// Help (9) show the help of the mesh output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"

class CDoc;
struct CListItem;
struct FLD_WORK_LIST;
namespace qv::ui {
class CGrid;
struct SGridEvent;
}  // namespace qv::ui

class CPathDialog : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 14014;
  static constexpr int32_t kFilesGrid = 14056;
  static constexpr int32_t kPathGrid = 14147;
  static constexpr int32_t kAddButton = 14148;
  static constexpr int32_t kRemoveButton = 14149;
  static constexpr int32_t kResetButton = 14151;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 8022;

  // Loads the header texts and asks the results library for the files of
  // the document's project folder. `path` (may be null) is the caller's
  // list, not owned.
  CPathDialog(CDoc* doc, std::vector<CListItem>* path);
  ~CPathDialog() override;

  // Empties `path`, then appends the file of the loaded results as its
  // single entry; FALSE (the list left empty) when the folder's files do
  // not hold it.
  BOOL InitList(std::vector<CListItem>* path);

  BOOL PreTranslateMessage(MSG* msg) override;

  int32_t WorkCount() const { return m_nWorkCount; }

 protected:
  // F1: the dialog's help topic.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  // Only with the focus on OK: an empty path keeps the dialog open.
  void OnOK() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  bool IsTimeDependent() const;
  qv::ui::CGrid* Grid(int32_t id) const;
  std::wstring QuantityText(double time, int32_t iteration) const;
  void SetUpHeaders(qv::ui::CGrid& grid, const std::wstring& first);
  void AppendRow(qv::ui::CGrid& grid, const std::wstring& path, double time, int32_t iteration);
  void FillFiles();
  void FillFromList();
  void FillDefaultPath();
  void OnAdd();
  void OnRemove();
  void OnReset();
  void UpdateRemoveButton();
  void Renumber(qv::ui::CGrid& grid);
  void OnPathGridEvent(qv::ui::SGridEvent& event);
  void WriteBack();
  const FLD_WORK_LIST* FindEntry(const std::wstring& path) const;

  CDoc* m_pDoc;
  FLD_WORK_LIST* m_pWorkList = nullptr;
  int32_t m_nWorkCount = 0;
  std::vector<CListItem>* m_pPath;
  // Texts 270, 269, "Path", 319.
  std::wstring m_headers[4];
};

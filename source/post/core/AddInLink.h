// The post-processor's binding of the main add-in's helper functions
// (libQV03.so in the bin folder). The add-in is already loaded in the host
// process, so after a complete binding the link gives its own reference
// back and keeps only the entry points; a failed binding keeps the module
// until the link is deleted. The application holds the one link.
//
// Callers go through the wrapper methods, which never call an entry that
// was not resolved: a missing GetBlockingState counts as blocking, every
// other missing entry is skipped with a journal line.
#pragma once

#include <cstdint>
#include <string>

#include "hostapi/qv03_exports.h"
#include "platform/win/wintypes.h"

struct IUnknown;

class CAddInLink {
 public:
  CAddInLink();
  virtual ~CAddInLink();
  CAddInLink(const CAddInLink&) = delete;
  CAddInLink& operator=(const CAddInLink&) = delete;

  // 0 none, 1 the library could not be loaded, 2 an entry is missing.
  static constexpr int kNoLibrary = 1;
  static constexpr int kMissingEntry = 2;

  int ok = 0;
  int error = 0;
  std::wstring path;          // bin folder + "\QV03.dll"
  HMODULE module = nullptr;   // held only while binding, or after a failed one

  // ---- the entries, in binding order; null while unresolved ----
  PFN_QV03_AddTreeMember pfnAddTreeMember = nullptr;
  PFN_QV03_DeleteTreeMember pfnDeleteTreeMember = nullptr;
  PFN_QV03_SetTemplateDocFlag pfnSetTemplateDocFlag = nullptr;
  PFN_QV03_SetSaveFlag pfnSetSaveFlag = nullptr;
  PFN_QV03_ShowHidePostItems pfnShowHidePostItems = nullptr;
  PFN_QV03_ShowHidePostItem pfnShowHidePostItem = nullptr;
  PFN_QV03_SetBlockingstate pfnSetBlockingstate = nullptr;
  PFN_QV03_ResetBlockingstate pfnResetBlockingstate = nullptr;
  PFN_QV03_GetBlockingState pfnGetBlockingState = nullptr;
  PFN_QV03_HideAllBC pfnHideAllBC = nullptr;
  PFN_QV03_Menu_WallTref_CB pfnMenu_WallTref_CB = nullptr;

  // The exported names in binding order.
  static const char* const* EntryNames();
  static constexpr int kEntries = 11;
  int bound() const { return m_bound; }

  // ---- calls into the add-in; each skips an unresolved entry ----
  void AddTreeMember(int32_t kind, const std::wstring& uid, const std::wstring& name);
  void DeleteTreeMember(const std::wstring& uid);
  void SetSaveFlag();
  void ShowHidePostItems(IUnknown* modelDoc, const std::wstring& name, int32_t flag);
  void ShowHidePostItem(IUnknown* modelDoc, int32_t loaded, int32_t flag);
  void SetBlockingstate(int32_t state);
  void ResetBlockingstate();
  // Nonzero while the add-in blocks post-processing; 1 when the entry is
  // missing.
  int32_t GetBlockingState();
  void HideAllBC();
  // The command's result; 0 when the entry is missing.
  int32_t Menu_WallTref_CB();

 private:
  bool ResolveAll();

  int m_bound = 0;
};

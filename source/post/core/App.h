// The post-processor's application object: one instance, theApp, created
// when the host loads the module. It holds the host application, the main
// add-in binding, the menu texts and toolbar ids, the fonts, the temporary
// geometry folder and, through its CDocMap base, the document map of the
// whole module.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "platform/export.h"
#include "platform/ui/message_queue.h"
#include "platform/win/logfont.h"
#include "platform/win/wintypes.h"
#include "post/core/DocMap.h"

struct IHostApp;
struct IHostAttributeDef;
struct IHostModelDoc;
struct IQVPostDialogs;
class CAddInLink;
class swEventSink;
class CHostAppEventSink;

inline constexpr int kMenuStringCount = 80;
inline constexpr int kDocTypeCount = 3;  // 1 part, 2 assembly, 3 drawing
inline constexpr int kToolbarCount = 3;  // main, insert, display

class CApp : public CDocMap {
 public:
  CApp();
  ~CApp();
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;

  // Framework start and end of the module (library load and unload).
  bool InitInstance();
  int ExitInstance();

  // Steps of InitUserDLL3 and ExitUserDLL3.
  void AttachHost(IHostApp* app, int cookie);
  void LoadMenuStrings();
  void ReadHostVersion();
  bool InitFonts();
  bool StartPost();
  void DefineAttributes();
  void ReleaseAttributeDefs();
  void InitTmpGeometryPath();
  void SetTmpGeometryPath(const std::wstring& path);
  void DetachHost();

  // Services of the other modules.
  void UpdatePostDialogs();
  int GetArrowStyle() const;
  int GetInterpolateResults() const;
  bool IsHostBusy() const;
  void SetHostApp(IHostApp* app);  // takes `app` without adding a reference
  void RemoveModelDoc(IHostModelDoc* hostDoc);
  void AddSink(swEventSink* sink);
  bool RemoveSink(swEventSink* sink);
  static LOGFONTW GetDefaultFont();
  // The main add-in's feature tree and save flag, through the add-in link.
  void SetSaveFlag();
  void AddTreeMember(int32_t kind, const std::wstring& uid, const std::wstring& name);
  void DeleteTreeMember(const std::wstring& uid);

  // Menus and toolbars.
  void AddMenus();
  void RemoveMenus();
  bool docAddMenu(int type);
  void docRemoveMenu(int type);
  void AddToolbars();
  void RemoveToolbars();
  const std::wstring& GetMenuTitle(int index) const;
  // Toolbar state (1 or 3) and its toggle for toolbar 0 main, 1 insert,
  // 2 display.
  int ToolbarState(int toolbar) const;
  void ToggleToolbar(int toolbar);

  IHostApp* hostApp() const { return m_hostApp; }
  CAddInLink* addInLink() const { return addInLink_; }

  std::array<uint8_t, kDocTypeCount> menusAdded{};
  std::list<swEventSink*> sinks;
  int toolbarsAdded = 0;
  std::wstring tmpGeometryPath;
  int productLine = 0;
  IHostApp* m_hostApp = nullptr;
  std::array<IHostAttributeDef*, 2> attributeDefs{};
  int templateDoc = 0;
  CHostAppEventSink* appSink = nullptr;
  std::array<std::wstring, kMenuStringCount> menuStrings;
  CAddInLink* addInLink_ = nullptr;
  IQVPostDialogs* postDialogs = nullptr;
  std::array<int, kToolbarCount> toolbarIds{};
  int addinCookie = 0;
  std::wstring referenceText;  // text 338
  std::wstring resultsText;    // text 485
  LOGFONTW resultsFont{};
  LOGFONTW titleFont{};
  int fontsCreated = 0;
  std::array<std::array<std::wstring, 3>, 2> menuTitles;
  std::array<std::wstring, 6> viewTexts;  // texts 594, 602, 603, 614, 615, 616
  int hostMajorVersion = 10;

  // --- notifications to the post-dialogs object (geometry/ComponentDialogs.cpp);
  //     each does nothing while there is no post-dialogs object ---
  // Its slot 22: the views' parameter names were checked, or a sheet
  // changed what the dialogs show.
  void NotifyPostDialogs();
  // Its slot 20 (the begin and end of a feature edit) and slot 21 (the
  // display property sheet), one value each.
  void NotifyPostDialogs2(int32_t value);
  void NotifyPostDialogs3(int32_t value);
};

extern CApp theApp;

// Set by a document that gets a project before the module is attached;
// InitUserDLL3 then makes the missing field links.
extern int fieldLinksPending;

// The message hook of the host's thread (WH_GETMESSAGE): input messages of
// the host's view windows go through ViewWindowFilter; one that it answers
// 0 is swallowed (emptied). A message equal to the last one filtered is not
// filtered again: it is swallowed when that one was.
LRESULT PostMessageHook(int code, WPARAM wParam, LPARAM lParam);
int ViewWindowFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using ViewFilterProc = int (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The hook's rule on one removed message; true when it was swallowed.
bool FilterHookMessage(MSG* msg, ViewFilterProc filter);
void ForgetLastHookMessage();

QV_EXPORT int InitUserDLL3(IHostApp* app, int32_t cookie);
QV_EXPORT int ExitUserDLL3();

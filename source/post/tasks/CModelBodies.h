// CModelBodies: the automation object the post document hands out for the
// bodies of the host model (IPostModelBodies), and CModelBodyItem, one of
// its elements (IPostModelBody). The collection holds one element per
// top-level component of the model's active configuration, a title made
// from the model's file name, and the host application, through whose
// display preference toggles its settings pass unchanged by number.
// Both count themselves among the module's live objects; IDispatch answers
// from the post type library.
#pragma once

#include <string>
#include <vector>

#include "post/plots/post_automation.h"
#include "postapi/IPostModelBodies.h"

struct IHostApp;
struct IHostModelDoc;

class CModelBodyItem : public CPostDispatch<IPostModelBody>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostModelBody, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // A new element with one reference for the caller.
  static CModelBodyItem* Create(const std::wstring& name, const std::wstring& selectionName);

  CModelBodyItem(const CModelBodyItem&) = delete;
  CModelBodyItem& operator=(const CModelBodyItem&) = delete;

  HRESULT GetName(BSTR* name) override;
  HRESULT GetSelectionName(BSTR* name) override;
  HRESULT GetChildCount(LONG* count) override;
  HRESULT GetChildren(IUnknown** children) override;

  std::wstring m_name;
  std::wstring m_selectionName;
  LONG m_childCount = 0;

 protected:
  CModelBodyItem() = default;
  ~CModelBodyItem() override = default;
};

class CModelBodies : public CPostDispatch<IPostModelBodies>, public CPostCounted {
 public:
  // The host's toggle numbers the settings pass through.
  static constexpr LONG kFirstSetter = 99;
  static constexpr LONG kFirstGetter = 68;
  static constexpr LONG kPairFirstSetter = 100;
  static constexpr LONG kPairSecondSetter = 101;
  static constexpr LONG kSecondSetter = 132;
  static constexpr LONG kSecondSwitch = 217;

  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostModelBodies, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // A new collection of the model's top-level components with one
  // reference for the caller; the host application is kept with a
  // reference (it may be null: the settings then answer E_FAIL).
  static CModelBodies* Create(IHostApp* host, IHostModelDoc* model);
  // The title of a model file: the name after the last folder separator,
  // without what follows its last ".".
  static std::wstring TitleFromPath(const std::wstring& path);

  CModelBodies(const CModelBodies&) = delete;
  CModelBodies& operator=(const CModelBodies&) = delete;

  HRESULT GetTitle(BSTR* title) override;
  HRESULT GetCount(LONG* count) override;
  HRESULT GetBodies(IUnknown** bodies) override;
  HRESULT PutFirstSetting(VARIANT_BOOL on) override;
  HRESULT GetFirstSetting(VARIANT_BOOL* on) override;
  HRESULT PutSettingPair(VARIANT_BOOL first, VARIANT_BOOL second) override;
  HRESULT PutSecondSetting(VARIANT_BOOL on) override;
  HRESULT GetSecondSetting(VARIANT_BOOL* on) override;
  HRESULT PutSettingPairAlias(VARIANT_BOOL first, VARIANT_BOOL second) override;

  const std::vector<CModelBodyItem*>& Items() const { return m_items; }

 protected:
  CModelBodies() = default;
  ~CModelBodies() override;

 private:
  void AddComponents(IHostModelDoc* model);
  HRESULT Set(LONG toggle, VARIANT_BOOL on);
  HRESULT Get(LONG toggle, VARIANT_BOOL* on);

  IHostApp* m_host = nullptr;  // one reference
  std::vector<CModelBodyItem*> m_items;  // one reference each
  std::wstring m_title;
};

// CVisualizationObject: a named displayable object of one model view with
// a display list of its own, reached by automation clients (and by the
// view itself) through IVisualizationObject. Its kind (0..31) says what
// its list holds: symbol sets, direction glyphs, coordinate triads, swirl
// glyphs, the colour bar, or the drawing of a held project item, host
// object or plot object.
//
// The plot geometry's arrow collectors read the object too: its kind and
// the held item's interfaces, reached by identifier.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/dispatch_table.h"
#include "platform/com/unknwn.h"
#include "post/render/IVisualizationObject.h"

class CDoc;
class CModelView;

// The methods a dispatch caller can reach (those without float or
// identifier arguments).
extern const qv::DispatchEntry VisualizationObjectDispatch[10];

class CVisualizationObject final : public qv::DualDispatch<IVisualizationObject, VisualizationObjectDispatch> {
 public:
  // What the creators make: one reference, hidden, kind 1 (nothing drawn)
  // until put_Kind.
  CVisualizationObject(const std::wstring& name, CDoc* doc, CModelView* view);
  // An object of `kind` holding `item` (one reference), of no view; the
  // arrow collectors' tests build them so.
  CVisualizationObject(int32_t kind, IUnknown* item);
  CVisualizationObject(const CVisualizationObject&) = delete;
  CVisualizationObject& operator=(const CVisualizationObject&) = delete;
  // Releases the held object, detaches the object from its view (its list
  // deleted) and frees the geometry.
  ~CVisualizationObject() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override;

  HRESULT SetGeometry(LONG n, float* points, float* vectors, float* colour, float scale) override;
  HRESULT Show() override;
  HRESULT Hide() override;
  HRESULT get_Hidden(VARIANT_BOOL* hidden) override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT Delete() override;
  HRESULT get_HasGeometry(VARIANT_BOOL* has) override;
  HRESULT get_Kind(LONG* kind) override;
  HRESULT put_Kind(LONG kind) override;
  HRESULT Render() override;
  HRESULT SetFrame(float* data, float size) override;
  HRESULT put_Object(IUnknown* object) override;
  HRESULT get_Object(REFIID iid, void** out) override;

  // --- for the view, the scene and the collectors ---
  int32_t GetKind() const { return m_kind; }
  const std::wstring& GetName() const { return m_name; }
  CModelView* GetView() const { return m_view; }
  // Moves the object to another view (or none), marked for rebuild.
  void SetView(CModelView* view);
  bool IsHidden() const { return m_hidden != 0; }
  bool IsVisible() const { return m_visible != 0; }
  bool NeedsRebuild() const { return m_needRebuild != 0; }
  void MarkForRebuild() { m_needRebuild = 1; }
  uint32_t GetList() const { return m_list; }
  // Forgets the list without deleting it (the caller deleted it).
  void ForgetList() { m_list = 0; }
  int32_t PointCount() const { return m_nPoints; }
  const float* Points() const { return m_points; }
  const float* Vectors() const { return m_vectors; }
  uint32_t VectorFloats() const { return m_vectorFloats; }
  const float* Colour() const { return m_colour; }
  float Scale() const { return m_scale; }
  // The held item's interface `iid` with one reference for the caller;
  // E_POINTER for a null out pointer, E_NOINTERFACE without an item.
  HRESULT QueryItemInterface(REFIID iid, void** out) const;
  template <class T>
  T* Query(REFIID iid) const {
    void* out = nullptr;
    return SUCCEEDED(QueryItemInterface(iid, &out)) ? static_cast<T*>(out) : nullptr;
  }

 private:
  // The drawing of the kind into whatever list is open; its success.
  bool DrawKind();
  // Kinds that draw a project item: the item of the object's name held.
  bool HeldItemLookup();
  void ReleaseItem();
  void FreeGeometry();
  // The view is still one of the document's views.
  bool ViewAlive() const;
  bool MakeViewCurrent(bool* switched) const;
  void DeleteOwnList();
  void RemoveFromMaps(bool releaseMapReference);

  std::atomic<ULONG> m_references{1};
  int32_t m_kind = 1;
  uint8_t m_visible = 0;
  IUnknown* m_item = nullptr;
  std::wstring m_name;
  CDoc* m_doc = nullptr;
  CModelView* m_view = nullptr;
  int32_t m_hidden = 1;
  int32_t m_needRebuild = 1;
  uint32_t m_list = 0;
  int32_t m_nPoints = 0;
  float* m_points = nullptr;   // tracked allocator
  float* m_vectors = nullptr;  // tracked allocator
  uint32_t m_vectorFloats = 0;  // floats held in m_vectors (a triad needs 9)
  float m_colour[3] = {0, 0, 0};
  float m_scale = 0.0f;
};

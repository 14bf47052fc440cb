// CQVPostGeomPlot: the part of the cut plots, surface plots and 3D
// profiles that owns their display data per region (one CMediaData per
// region key: 0 fluid, 1 solid, 2 porous), knows the model view they are
// drawn in, keeps a box of six values and the switch for drawing the
// plot's own surface. It decides when display data are dropped or marked
// for rebuilding. CQVPostColorGeomPlot is the form of the cut and surface
// plots, with their solid-colour settings.
//
// A feature class inherits it beside its plot base; the feature's
// Serialize and SetDoc call this part's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/comobj.h"
#include "platform/framework/archive.h"
#include "platform/win/wintypes.h"
#include "post/core/PtrHashMap.h"

class CDoc;
class CMediaData;
class CModelView;

class CQVPostGeomPlot {
 public:
  static constexpr int32_t kStreamVersion = 302;
  // The regions of SetNeedRebuild: 0 to 2 one region, 3 all three.
  static constexpr LONG kAllRegions = 3;

  using MediaMap = qv::post::PtrHashMap<int32_t, CMediaData*>;

  CQVPostGeomPlot() = default;
  CQVPostGeomPlot(const CQVPostGeomPlot&) = delete;
  // Copies drawSurface and box, then replaces the media by copies of the
  // source's under the same keys; modelView stays.
  CQVPostGeomPlot& operator=(const CQVPostGeomPlot& source);
  // Deletes every media.
  virtual ~CQVPostGeomPlot();

  // 302, drawSurface, box, the media count, then key and stream of each
  // media in the map's order. Loading ignores the version, replaces the
  // media by those read (a key read twice keeps the later media), keeps
  // unknown keys as they are, and gives the map the stream's order, so
  // that storing again writes the same bytes.
  virtual void Serialize(CArchive& ar);
  // The part of a version-141 stream that follows the colour fields:
  // drawSurface, box and the media, without a version.
  void SerializeBody(CArchive& ar);
  // The media alone: their count, then key and stream of each (the last
  // items of SerializeBody, and the old list form of the cut and surface
  // plots' streams).
  void SerializeMedias(CArchive& ar);
  // modelView becomes the document's current model view (null without a
  // document).
  virtual void SetDoc(CDoc* doc);

  virtual HRESULT GetBox(double out[6]);
  virtual HRESULT PutBox(const double in[6]);
  // The index must lie in 0 to 5 (E_INVALIDARG otherwise, box unchanged).
  virtual HRESULT PutBoxValue(LONG index, double value);
  virtual HRESULT GetDrawSurface(VARIANT_BOOL* out);
  virtual HRESULT PutDrawSurface(VARIANT_BOOL value);
  virtual HRESULT RemoveAllMedias();
  // S_OK also when the key is absent; the map's table goes with its last
  // media.
  virtual HRESULT RemoveMedia(LONG key);
  // Sets the rebuild flag of the media of region 0, 1 or 2 (when it
  // exists), or of all three for region 3; S_FALSE for any other region.
  virtual HRESULT SetNeedRebuild(LONG region, VARIANT_BOOL rebuild);
  // The display palette belongs to the rendering layer's view, which this
  // build does not have: S_FALSE, nothing opened.
  virtual HRESULT ShowPalette();
  // Shows DumpText() in a message box.
  virtual HRESULT DumpMedias();
  // SetNeedRebuild(3, VARIANT_TRUE): what the plane plots run when their
  // references change.
  virtual HRESULT MarkAllForRebuild();

  // Replaces every media by a new one that keeps only its four plot
  // modes (after results are loaded or unloaded).
  void ResetMedias();
  // Deletes the media of regions 0, 1 and 2 whose four modes are all 0.
  void RemoveEmptyMedias();
  // out[i] = OR of PlotMode[i] over the media of regions 0, 1 and 2.
  void GetModesUnion(int32_t out[4]) const;
  // "CQVPostGeomPlot content:\nmedia_map: count=N\n", then "KEY: " and the
  // media's dump for each media in map order.
  std::string DumpText() const;

  // The media of `key`; null when there is none.
  CMediaData* GetMedia(int32_t key) const;
  // Stores `media` (owned from now on) under `key`, deleting a media held
  // there before.
  void SetMedia(int32_t key, CMediaData* media);

  double* GetBoxAddress() { return box; }
  // modelView while `doc` still lists it; otherwise null and the journal
  // line "ERROR in <featureClass>::GetModelView".
  CModelView* ListedModelView(CDoc* doc, const char* featureClass) const;
  // modelView while `doc` still lists it, else null (nothing journalled).
  CModelView* LiveModelView(CDoc* doc) const;

  CModelView* modelView = nullptr;  // not owned
  MediaMap medias;                  // owned media by region key
  double box[6] = {0, 0, 0, 0, 0, 0};
  int32_t drawSurface = 1;

 private:
  // Stores the media (owned from now on) so that the map walks them in
  // the given order; of a key given twice the later media stays.
  void AdoptInOrder(const std::vector<MediaMap::Entry>& entries);
};

// The geometry part of the cut plots and surface plots: the solid-colour
// settings before the geometry part's stream.
class CQVPostColorGeomPlot : public CQVPostGeomPlot {
 public:
  // Loading below this version finds the geometry part without a version.
  static constexpr int32_t kInnerVersion = 142;

  CQVPostColorGeomPlot() = default;
  CQVPostColorGeomPlot& operator=(const CQVPostColorGeomPlot& source);

  // 302, useSolidColor, solidColor, extraOption1, extraOption2, then the
  // geometry part's stream (from 142; its body only before).
  void Serialize(CArchive& ar) override;

  virtual HRESULT GetUseSolidColor(VARIANT_BOOL* out);
  virtual HRESULT PutUseSolidColor(VARIANT_BOOL value);
  virtual HRESULT GetSolidColor(LONG* out);
  virtual HRESULT PutSolidColor(LONG value);
  virtual HRESULT GetExtraOption1(LONG* out);
  virtual HRESULT PutExtraOption1(LONG value);
  virtual HRESULT GetExtraOption2(LONG* out);
  virtual HRESULT PutExtraOption2(LONG value);
  // Two display switches of the rendering layer's view, which this build
  // does not have: *out 0 and S_FALSE.
  virtual HRESULT GetViewSwitchA(VARIANT_BOOL* out);
  virtual HRESULT GetViewSwitchB(VARIANT_BOOL* out);

  int32_t useSolidColor = 0;
  int32_t extraOption1 = 0;
  uint32_t solidColor = 0xFFFFFF;  // COLORREF
  int32_t extraOption2 = 0;
};

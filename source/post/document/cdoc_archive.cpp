// The document archive: the feature set as one stream (SerializeFeatures),
// the view settings alone, the image attributes, the mesh settings and the
// wall reference temperatures as sections of their own, the copy of
// another document's features and the release of all of them.
//
// A load that fails puts every section it reads back to a new document's
// state and answers 1, so that a damaged stream never leaves half-read
// features behind; the reason is kept for the host's prompt.
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "hostapi/IGeometryDB.h"
#include "post/export/CBRPBatch.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/plots/CRefItem.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/feature_map.h"
#include "post/plots/plot_records.h"
#include "post/plots/post_automation.h"
#include "post/plots/view_settings_record.h"
#include "post/tasks/CParticleStudy.h"

namespace {

// Feature kinds by number.
constexpr int kCutPlots = 0, kSurfacePlots = 1, kSurfaceParameters = 2, kVolumeParameters = 3,
              kFlowTrajectories = 4, kXYPlots = 5, kPointParameters = 6, kParticleStudies = 8,
              kProfiles3D = 9, kWallTrefs = 11, kGoals = 12, kTransientAnimations = 15;

// Every exception of a section method becomes S_FALSE.
template <class Fn>
HRESULT CatchAll(Fn&& fn) {
  try {
    fn();
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}

// The conversion of one old record into a new feature of its class (one
// reference) filled by the class's AssignFromRecord. A feature class adds
// its conversion here when it is built, as a specialisation; until then
// there is none, and a stream that holds such records cannot be loaded.
template <class Record>
struct RecordConversion {
  static constexpr CQVPostPlot* (*convert)(const Record& record, CDoc* doc) = nullptr;
};

template <>
struct RecordConversion<TViewSettingsData> {
  static CQVPostPlot* Convert(const TViewSettingsData& record, CDoc* doc) {
    CQVPostViewSettings* settings = CreatePostFeature<CQVPostViewSettings>();
    settings->SetDoc(doc);
    settings->AssignFromRecord(record);
    return settings;
  }
  static constexpr CQVPostPlot* (*convert)(const TViewSettingsData&, CDoc*) = &Convert;
};

// The conversions of the plot records: cut and surface plots, the
// parameter features and the XY plot.
template <class Feature, class Record>
CQVPostPlot* ConvertInto(const Record& record, CDoc* doc) {
  Feature* feature = CreatePostFeature<Feature>();
  feature->SetDoc(doc);
  feature->AssignFromRecord(record);
  return feature;
}
template <>
struct RecordConversion<TCutPlotData> {
  static constexpr CQVPostPlot* (*convert)(const TCutPlotData&, CDoc*) = &ConvertInto<CQVPostCutPlot, TCutPlotData>;
};
template <>
struct RecordConversion<TSurfPlotData> {
  static constexpr CQVPostPlot* (*convert)(const TSurfPlotData&, CDoc*) = &ConvertInto<CQVPostSurfacePlot, TSurfPlotData>;
};

template <>
struct RecordConversion<TXYPlotData> {
  static constexpr CQVPostPlot* (*convert)(const TXYPlotData&, CDoc*) = &ConvertInto<CQVPostXYPlot, TXYPlotData>;
};

template <>
struct RecordConversion<TSurfaceParametersData> {
  static constexpr CQVPostPlot* (*convert)(const TSurfaceParametersData&, CDoc*) =
      &ConvertInto<CQVPostParamsPlot, TSurfaceParametersData>;
};

template <>
struct RecordConversion<TPointValueData> {
  static constexpr CQVPostPlot* (*convert)(const TPointValueData&, CDoc*) =
      &ConvertInto<CQVPostPointParamsPlot, TPointValueData>;
};

// The feature kind an old record becomes; the view settings have none and
// are named by the view-settings map's number.
template <class Record>
constexpr int32_t kRecordKind = kViewSettingsMapKind;
template <> constexpr int32_t kRecordKind<TXYPlotData> = kXYPlots;
template <> constexpr int32_t kRecordKind<TSurfaceParametersData> = kSurfaceParameters;
template <> constexpr int32_t kRecordKind<TPointValueData> = kPointParameters;
template <> constexpr int32_t kRecordKind<TSurfPlotData> = kSurfacePlots;
template <> constexpr int32_t kRecordKind<TCutPlotData> = kCutPlots;

// Turns every record of `records` (its iteration order) into a feature of
// `target`, stored under the record's key with that key as identifier,
// replacing (and releasing) a feature already there.
template <class Record>
void ConvertRecords(CMapStringToRecord<Record>& records, CMapStringToFeature& target, CDoc* doc) {
  if (records.IsEmpty()) return;
  if (RecordConversion<Record>::convert == nullptr) throw CFeatureKindNotBuilt(kRecordKind<Record>);
  records.ForEach([&](const std::wstring& key, Record& record) {
    CQVPostPlot* feature = RecordConversion<Record>::convert(record, doc);
    feature->identifier = key;
    target.SetAt(key, feature);
  });
}

// The old trajectory records: those with the particle-study mark become
// particle studies (a new identifier and the next order of kind 8), the
// others flow trajectories under their key.
void ConvertTrajectoryRecords(CMapStringToRecord<TStreamLinesData>& records, CMapStringToFeature& target,
                              CDoc* doc) {
  CMapStringToFeature& studies = *doc->MapOfKind(kParticleStudies);
  records.ForEach([&](const std::wstring& key, TStreamLinesData& record) {
    if (record.particleStudyMark == 0) return;
    CParticleStudy* study = CreatePostFeature<CParticleStudy>();
    study->SetDoc(doc);
    study->FromStreamLines(record);
    CComponent::CreateUuid(study->identifier);
    study->order = CDoc::NextFeatureId(studies);
    studies.SetAt(study->identifier, study);
  });
  records.ForEach([&](const std::wstring& key, TStreamLinesData& record) {
    if (record.particleStudyMark != 0) return;
    CQVPostFlowTrajPlot* feature = CreatePostFeature<CQVPostFlowTrajPlot>();
    feature->AssignFromRecord(record);
    feature->SetDoc(doc);
    feature->identifier = key;
    target.SetAt(key, feature);
  });
}

// The text array form: the count in count form, then each text.
void SerializeTexts(CArchive& ar, std::vector<std::wstring>& texts) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(texts.size()));
    for (std::wstring& t : texts) ar << t;
    return;
  }
  const uint32_t count = ar.ReadCount();
  ar.CheckCount(count, 1);
  std::vector<std::wstring> read(count);
  for (std::wstring& t : read) ar >> t;
  texts = std::move(read);
}

}  // namespace

// --- members ---

void CDoc::CreateArchiveMembers() {
  m_meshViewPlot = CreatePostFeature<CQVPostMeshPlot>();
  m_meshExcelPlot = CreatePostFeature<CQVPostMeshPlot>();
  m_meshTextPlot = CreatePostFeature<CQVPostMeshPlot>();
}

void CDoc::ReleaseArchiveMembers() {
  for (CQVPostMeshPlot** mesh : {&m_meshViewPlot, &m_meshExcelPlot, &m_meshTextPlot})
    if (*mesh != nullptr) std::exchange(*mesh, nullptr)->Release();
  // A client may hold the batch longer: it then no longer reaches the
  // document.
  if (m_batchProcessor != nullptr) {
    m_batchProcessor->SetDoc(nullptr);
    std::exchange(m_batchProcessor, nullptr)->Release();
  }
}

CBRPBatch& CDoc::GetBatchTasks() {
  if (m_batchProcessor == nullptr) {
    m_batchProcessor = CBRPBatch::Create();
    if (m_batchProcessor == nullptr) throw std::bad_alloc();
    m_batchProcessor->SetDoc(this);
  }
  return *m_batchProcessor;
}

void CDoc::ResetArchivedState() {
  ReleaseAllFeatures();
  ResetDefaultWallTref(1032, 1);
  m_volumePointRecords.RemoveAll();
  m_referenceTablesOutdated = 1;
  for (CQVPostMeshPlot* mesh : {m_meshViewPlot, m_meshExcelPlot, m_meshTextPlot}) {
    CQVPostMeshPlot* fresh = CreatePostFeature<CQVPostMeshPlot>();
    *mesh = *fresh;
    fresh->Release();
  }
  if (m_batchProcessor != nullptr) {
    m_batchProcessor->RemoveAllTasks();
    m_batchProcessor->enabled = 1;
  }
}

// Documents older than the record asked for refresh it from the
// project's settings in the "Default" feature; the records refreshed are
// kept, in order.
void CDoc::UpdateDefaultWallTref(int16_t item, int32_t value) {
  m_pendingWallTrefItems.push_back(item);
  ResetDefaultWallTref(item, value);
}

// The maps ReleaseAllFeatures empties, in its order.
template <class Fn>
void CDoc::ForEachArchivedMap(Fn&& fn) {
  for (int kind : {kSurfacePlots, kCutPlots, kProfiles3D, kFlowTrajectories, kXYPlots, kParticleStudies,
                   kSurfaceParameters, kVolumeParameters, kPointParameters})
    fn(*MapOfKind(kind));
  fn(m_viewSettings);
  for (int kind : {kGoals, kTransientAnimations, kWallTrefs}) fn(*MapOfKind(kind));
}

// --- the feature archive ---

namespace {

// The records of documents of the record format, read into local maps for
// their conversion; the maps start empty in every pass.
struct COldRecords {
  // Sections 2 to 7 up to the kind-4 map, which a newer stream holds in
  // place of section 4.
  void SerializeUpToTrajectories(CArchive& ar, int32_t version) {
    const bool loading = ar.IsLoading();
    if (loading && version < 116) cutPlots.Serialize(ar);
    if (loading && version < 113) surfacePlots.Serialize(ar);
    if (version < 204) trajectories.Serialize(ar);  // storing writes the empty map
  }
  void SerializeAfterTrajectories(CArchive& ar, int32_t version) {
    if (!ar.IsLoading()) return;
    if (version < 113) {
      xyPlots.Serialize(ar);
      surfaceParameters.Serialize(ar);
    }
    if (version < 141) viewSettings.Serialize(ar);
    if (version < 113) pointValues.Serialize(ar);
  }
  // XY plots and view settings of documents below 78 are not converted.
  void DropUnconverted(int32_t version) {
    if (version >= 78) return;
    xyPlots.RemoveAll();
    viewSettings.RemoveAll();
  }
  // In the order the classes are listed.
  void Convert(CDoc* doc, CMapStringToFeature& viewSettingsMap) {
    ConvertRecords(xyPlots, *doc->MapOfKind(kXYPlots), doc);
    ConvertRecords(surfaceParameters, *doc->MapOfKind(kSurfaceParameters), doc);
    ConvertRecords(pointValues, *doc->MapOfKind(kPointParameters), doc);
    ConvertRecords(surfacePlots, *doc->MapOfKind(kSurfacePlots), doc);
    ConvertRecords(cutPlots, *doc->MapOfKind(kCutPlots), doc);
    ConvertRecords(viewSettings, viewSettingsMap, doc);
    ConvertTrajectoryRecords(trajectories, *doc->MapOfKind(kFlowTrajectories), doc);
  }

  CMapStringToRecord<TCutPlotData> cutPlots;
  CMapStringToRecord<TSurfPlotData> surfacePlots;
  CMapStringToRecord<TStreamLinesData> trajectories;
  CMapStringToRecord<TXYPlotData> xyPlots;
  CMapStringToRecord<TSurfaceParametersData> surfaceParameters;
  CMapStringToRecord<TViewSettingsData> viewSettings;
  CMapStringToRecord<TPointValueData> pointValues;
};

}  // namespace

// The faces database, when the document holds it, is saved with the
// document when it changed.
void CDoc::SaveFacesDatabase() {
  if (m_facesDB == nullptr) return;
  int16_t changed = 0;
  m_facesDB->NeedsSerializing(&changed);
  int16_t ok = 0;
  if (changed != 0) m_facesDB->Serialize(1, &ok);
}

// Sections 1 to 21 in stream order (see the table of the document's
// archive), then the conversion of the old records read.
void CDoc::SerializeFeatureSections(CArchive& ar, int32_t version) {
  const bool loading = ar.IsLoading();
  if (!loading) SaveFacesDatabase();
  if (!loading || version >= 241) {
    ar.Exchange(m_referenceTablesOutdated);
  } else {
    m_referenceTablesOutdated = 1;
  }
  COldRecords old;
  old.SerializeUpToTrajectories(ar, version);
  if (version >= 204) SerializeKindMap(ar, kFlowTrajectories);
  old.SerializeAfterTrajectories(ar, version);
  m_volumePointRecords.Serialize(ar);
  old.DropUnconverted(version);
  SerializeFeatureMapSections(ar, version);
  // The model view's own mesh settings come with the rendering layer;
  // until then the document's are written as they are.
  if (version >= 271) m_meshViewPlot->Serialize(ar);
  if (version >= 276) {
    m_meshExcelPlot->Serialize(ar);
    m_meshTextPlot->Serialize(ar);
  }
  old.Convert(this, m_viewSettings);
}

void CDoc::SerializeKindMap(CArchive& ar, int kind) { MapOfKind(kind)->Serialize(ar, FactoryOfKind(kind), kind); }

// Sections 9 to 19.
void CDoc::SerializeFeatureMapSections(CArchive& ar, int32_t version) {
  if (version >= 113)
    for (int kind : {kXYPlots, kSurfaceParameters, kPointParameters, kSurfacePlots}) SerializeKindMap(ar, kind);
  if (version >= 116) SerializeKindMap(ar, kCutPlots);
  if (version >= 117) SerializeKindMap(ar, kVolumeParameters);
  if (ar.IsLoading() && version < 273) FixComponentReferenceNames();
  if (version >= 141) m_viewSettings.Serialize(ar, ViewSettingsFactory(), kViewSettingsMapKind);
  if (version >= 143) SerializeKindMap(ar, kProfiles3D);
  if (version >= 144) SerializeTexts(ar, m_excludedParamNames);
  if (version >= 229) SerializeTexts(ar, m_excludedParamNames2);
  if (version >= 150) SerializeKindMap(ar, kParticleStudies);
  if (version >= 152) GetBatchTasks().Serialize(ar, version);
  if (version >= 153) SerializeKindMap(ar, kGoals);
  if (version >= 270) SerializeKindMap(ar, kTransientAnimations);
}

// Below 273 a component reference of a volume-parameters feature held the
// component's name; from 273 its selection name. Walked from the last
// reference to the first.
void CDoc::FixComponentReferenceNames() {
  constexpr int32_t kComponentReference = 8;
  MapOfKind(kVolumeParameters)->ForEach([this](const std::wstring&, CQVPostPlot* feature) {
    auto* plot = dynamic_cast<CQVPostRefPlot*>(feature);
    if (plot == nullptr) return;
    IHostModelDoc* model = GetModelDoc();
    for (int32_t i = plot->references.GetSize() - 1; i >= 0; --i) {
      CRefItem* item = plot->references[i];
      if (item != nullptr && item->refType == kComponentReference)
        item->entityKey = ComponentSelectionName(model, item->entityKey);
    }
  });
}

HRESULT CDoc::SerializeFeatures(CArchive* archive, LONG version) {  // slot 141
  if (archive == nullptr) return E_POINTER;
  const bool loading = archive->IsLoading();
  if (loading) m_lastLoadFailure.clear();
  std::wstring failure;
  try {
    std::optional<CPlotSwitchesScope> switches;  // the settings read once for all features loaded
    if (loading) switches.emplace();
    SerializeFeatureSections(*archive, version);
    return S_OK;
  } catch (const CFeatureKindNotBuilt& e) {
    failure = qv::from_utf8(e.what());
  } catch (const CArchiveException& e) {
    failure = e.m_cause == CArchiveException::endOfFile ? L"the stream ends early or claims more than it holds"
                                                         : L"the stream cannot be read";
  } catch (const std::bad_alloc&) {
    failure = L"out of memory";
  } catch (...) {
    failure = L"an unexpected error";
  }
  PostJournal("CDoc::SerializeFeatures: %s failed\n", loading ? "loading" : "storing");
  if (loading) {
    ResetArchivedState();
    m_lastLoadFailure = failure;
  }
  return S_FALSE;
}

HRESULT CDoc::CopyFeatures(IPostDoc* source) {  // slot 142
  // Every IPostDoc of this module is a CDoc.
  CDoc* from = source != nullptr ? static_cast<CDoc*>(source) : nullptr;
  if (from != nullptr) {
    for (int kind : {kSurfacePlots, kCutPlots, kProfiles3D, kFlowTrajectories, kXYPlots, kParticleStudies,
                     kSurfaceParameters, kVolumeParameters, kPointParameters}) {
      MapOfKind(kind)->CopyFrom(*from->MapOfKind(kind));
      MapOfKind(kind)->UnbindReferences();
    }
    m_viewSettings.CopyFrom(from->m_viewSettings);
    for (int kind : {kGoals, kTransientAnimations}) MapOfKind(kind)->CopyFrom(*from->MapOfKind(kind));
    MapOfKind(kWallTrefs)->CopyFrom(*from->MapOfKind(kWallTrefs));
    MapOfKind(kWallTrefs)->UnbindReferences();
    m_excludedParamNames = from->m_excludedParamNames;
    m_excludedParamNames2 = from->m_excludedParamNames2;
    // The copies carry the source's document; they belong to this one.
    if (from != this) ForEachArchivedMap([this](CMapStringToFeature& map) {
        map.ForEach([this](const std::wstring&, CQVPostPlot* f) { if (f != nullptr) f->SetDoc(this); });
      });
  }
  // The study it pointed to may be gone with the maps it was in.
  m_currentParticleStudy = nullptr;
  if (source != nullptr) source->Release();
  return S_OK;
}

HRESULT CDoc::ReleaseAllFeatures() {  // slot 143
  ForEachArchivedMap([](CMapStringToFeature& map) { map.RemoveAll(); });
  std::vector<std::wstring>().swap(m_excludedParamNames);
  std::vector<std::wstring>().swap(m_excludedParamNames2);
  m_currentParticleStudy = nullptr;
  return S_OK;
}

// Archive errors reach the caller as exceptions.
HRESULT CDoc::SerializeViewSettings(CArchive* archive, LONG version) {  // slot 145
  if (archive == nullptr) return E_POINTER;
  if (version >= 141) {
    m_viewSettings.Serialize(*archive, ViewSettingsFactory(), kViewSettingsMapKind);
    return S_OK;
  }
  CMapStringToRecord<TViewSettingsData> records;
  records.Serialize(*archive);  // storing: the empty map
  ConvertRecords(records, m_viewSettings, this);
  return S_OK;
}

HRESULT CDoc::SerializeViewSettings2(CArchive* archive, LONG version) {  // slot 146
  return SerializeViewSettings(archive, version);
}

HRESULT CDoc::GetActiveParticleStudy(IQVPostParticleStudy** study) {  // slot 170 (clash)
  if (study == nullptr) return E_POINTER;
  *study = nullptr;
  if (m_currentParticleStudy == nullptr) return S_FALSE;
  return static_cast<IPostParticleStudy*>(m_currentParticleStudy)->QueryInterface(IID_IQVPostParticleStudy, reinterpret_cast<void**>(study));
}

// The document's mesh display settings, in the mesh feature's own stream.
HRESULT CDoc::SerializeMeshSettings(CArchive* archive, LONG /*version*/) {  // slot 199
  if (archive == nullptr) return E_POINTER;
  return CatchAll([&] { m_meshViewPlot->Serialize(*archive); });
}

// Loading reads into a copy, so a failed read leaves the attributes as
// they were.
HRESULT CDoc::SerializeImageAttributes(CArchive* archive, LONG version) {  // slot 199 (clash)
  if (archive == nullptr) return E_POINTER;
  return CatchAll([&] {
    if (version <= 34) return;
    if (archive->IsStoring()) {
      m_imageAttributes.Serialize(*archive);
      return;
    }
    TImageAttributesData read;
    read.Serialize(*archive);
    m_imageAttributes = std::move(read);
  });
}

HRESULT CDoc::SerializeWallTrefs(CArchive* archive, LONG version) {  // slot 209
  if (archive == nullptr) return E_POINTER;
  return CatchAll([&] {
    CMapStringToFeature& wallTrefs = *MapOfKind(kWallTrefs);
    if (archive->IsStoring()) {
      wallTrefs.Serialize(*archive, FactoryOfKind(kWallTrefs), kWallTrefs);
      return;
    }
    if (version < 249) {
      UpdateDefaultWallTref(1098, 0);
      UpdateDefaultWallTref(1099, -1);
    } else {
      wallTrefs.Serialize(*archive, FactoryOfKind(kWallTrefs), kWallTrefs);
    }
    if (version < 253) UpdateDefaultWallTref(1102, 2);
  });
}

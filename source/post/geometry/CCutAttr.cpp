// The cut-plot, 3D-profile and surface-plot builders: region by region
// (solid, porous, fluid), item by item of the faces database, the host
// bodies are cut by the plot's plane and tessellated into the display
// record of the region, one buffer per item; items outside the region get
// an empty buffer so that the numbering stays aligned. A stop request does
// not end the walk: the remaining items still store their buffers, but no
// further geometry step runs.
#include "post/geometry/CCutAttr.h"

#include <string>

#include "common/runtime/m_alloc.h"
#include "common/services/rt_config.h"
#include "common/services/rt_profiler.h"
#include "hostapi/IGeometryDB.h"
#include "platform/win/clock.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/CutSections.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostPlot.h"
#include "post/plots/stored_records.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"

namespace {

using namespace postcut;

constexpr const wchar_t* kDone = L"   done.";
constexpr const wchar_t* kFailed = L"   failed.";
constexpr const wchar_t* kBoolean = L"\tBoolean operations...";
constexpr const wchar_t* kGeometry = L"\tGet geometry...";

// The frame of every builder: a log block and a profiler section of the
// builder's name, and at every exit the journal line with the elapsed
// seconds, then the profiler section and the log block closed.
class CTimingFrame {
 public:
  CTimingFrame(const char* journalName, const char* blockName)
      : m_block(blockName), m_profile(blockName), m_journalName(journalName), m_start(qv::clock_ms()) {}
  ~CTimingFrame() {
    // The clock counts milliseconds, so 2500 elapsed prints as "2.50". The line is written while
    // the profiler section and the log block are still open.
    PostJournal("%s %.2f\n", m_journalName, static_cast<double>(qv::clock_ms() - m_start) * 0.001f);
  }
  CTimingFrame(const CTimingFrame&) = delete;
  CTimingFrame& operator=(const CTimingFrame&) = delete;

 private:
  struct CLogBlock {
    explicit CLogBlock(const char* name) { rt_log_block_begin(name); }
    ~CLogBlock() { rt_log_block_end(); }
  };
  // Declaration order matters: the log block opens before the profiler section and, since members
  // are destroyed in reverse, closes after it.
  CLogBlock m_block;
  CProfileScope m_profile;
  // Only the pointer is kept, so the name must outlive the frame; the callers pass string
  // literals.
  const char* m_journalName;
  int64_t m_start;
};

// The progress lines of one build: a step's text, then the same text with
// its ending; the last text shown is kept for the closing "   failed.".
class CSteps {
 public:
  explicit CSteps(CComponent* component) : m_component(component) {}
  void Show(const std::wstring& text) {
    m_last = text;
    m_component->SetProgressText(text, 0);
  }
  // Appends to the remembered text, so a second End without a Show between them would stack two
  // endings on one line.
  void End(const std::wstring& ending) {
    m_last += ending;
    m_component->SetProgressText(m_last, 1);
  }
  void EndGeometry(int32_t result, const CTessData& buffer) {
    // nX counts three per triangle: nX = 36 is reported as "   done. 12 triangles."
    End(result ? L"   done. " + std::to_wstring(buffer.nX / 3) + L" triangles." : kFailed);
  }
  const std::wstring& Last() const { return m_last; }

 private:
  CComponent* m_component;
  std::wstring m_last;
};

CTessData GeometryBuffer() {
  CTessData buffer;
  buffer.normalsSwitch = CTessData::kComputeNormals;
  buffer.edgesSwitch = 1;
  return buffer;
}

// The plane triangle of the plot's first reference; false without one.
bool PlaneTriangle(CTess& tess, CQVPostPlot* plot, CTessData* buffer) {
  CRefItemEx* first = FirstPlane(plot);
  // Set before the reference is tested, so the buffer carries the switch even when the answer is
  // false.
  buffer->normalsSwitch = CTessData::kComputeNormals;
  return first && tess.SetCutPlaneTriangle(PlaneOf(*first), buffer);
}

// What differs between the cut plot's and the 3D profile's walks.
struct SWalkRules {
  const wchar_t* solidText;
  const wchar_t* porousText;
  const wchar_t* fluidText;
  bool perBody;  // the profile: counted per body, nothing stored after a stop, silent failures
};

constexpr SWalkRules kCutPlotRules{L"\tCutplot in solid", L"\tCutplot in porous", L"\tCutplot in fluid", false};
constexpr SWalkRules kProfileRules{L"\t3D-Profile in solid", L"\t3D-Profile in porous", L"\t3D-Profile in fluid",
                                   true};

// The walk of one builder call over the plot's regions.
class CSectionWalk {
 public:
  CSectionWalk(CDoc* doc, CQVPostPlot* plot, CQVPostGeomPlot* geometry, const SWalkRules& rules)
      : m_doc(doc), m_plot(plot), m_geometry(geometry), m_rules(rules), m_steps(doc) {}

  // False when a region needed the faces database and there was none.
  bool Run() {
    // The first region that answers false ends the walk. Porous is visited only when the plot uses
    // host geometry; solid and fluid also have the plane-only form.
    if (!Region(kRegionSolid)) return false;
    if (m_plot->useSWGeometry && !Region(kRegionPorous)) return false;
    return Region(kRegionFluid);
  }
  int32_t Handled() const { return m_handled; }
  int32_t LastResult() const { return m_lastResult; }
  CSteps& Steps() { return m_steps; }

 private:
  bool Region(int32_t region) {
    CMediaData* media = m_geometry->GetMedia(region);
    // A region without a record is not part of the plot: it is passed over as a success but not
    // counted as handled.
    if (!media) return true;
    // A region that is still current counts as handled, so a plot with nothing to rebuild makes
    // the builder return 1 without touching the host.
    if (!media->needRebuild) {
      ++m_handled;
      return true;
    }
    // The porous text is shown by Item instead, once for each porous item.
    if (region != kRegionPorous) m_steps.Show(region == kRegionSolid ? m_rules.solidText : m_rules.fluidText);
    if (!m_plot->useSWGeometry) {
      PlaneOnly(media, region);
      return true;
    }
    IGeometryDB* database = m_doc->GetFacesDatabase();
    if (!database) return false;
    // Both counters rise together when a cut item goes on to tessellation. Finish reads built for
    // the cut plot and reached for the profile.
    int32_t built = 0, reached = 0;
    const int32_t count = ItemCount(database);
    // Items outside the region are passed on too, because Item must store something under their
    // number.
    for (int32_t i = 0; i < count; ++i) Item(media, region, i, InRegion(ItemState(database, i), region), &built, &reached);
    Finish(media, region, built, reached);
    return true;
  }

  // Stores the plane's triangle as item 0 in place of real sections. Without a plane the cut plot
  // keeps needRebuild set, so the next call tries again, while the profile clears it either way.
  // Solid comes first in Run, so setting the count to 1 there equals adding one.
  void PlaneOnly(CMediaData* media, int32_t region) {
    CTessData buffer;
    const bool made = PlaneTriangle(m_doc->m_tess, m_plot, &buffer);
    if (made) media->SetItem(buffer, 0);
    if (m_rules.perBody) {
      if (made) m_handled = region == kRegionSolid ? 1 : m_handled + 1;
      media->needRebuild = false;
    } else if (made) {
      media->needRebuild = false;
      ++m_handled;
    }
  }

  int32_t Cut(int32_t region, CHostBodyList* bodies, int32_t item) {
    switch (region) {
      case kRegionSolid: return m_doc->GetCutBodies3Solid(m_plot, bodies, item);
      case kRegionPorous: return m_doc->GetCutBodiesPorous(m_plot, bodies, item);
      default: return m_doc->GetCutBodies3Fluid(m_plot, bodies, item);
    }
  }

  void Item(CMediaData* media, int32_t region, int32_t item, bool inRegion, int32_t* built, int32_t* reached) {
    // Stays empty unless Geometry fills it, so a failed cut or a stop stores an empty buffer
    // wherever one is stored.
    CTessData buffer;
    if (!inRegion) {
      media->SetItem(buffer, item);
      return;
    }
    if (region == kRegionPorous) m_steps.Show(m_rules.porousText);
    m_steps.Show(kBoolean);
    CHostBodyList bodies;
    const int32_t cut = Cut(region, &bodies, item);
    if (!cut) {
      // The profile stays silent here; for the cut plot the ending joins the Boolean step's text.
      if (!m_rules.perBody) m_steps.End(kFailed);
    } else {
      if (region != kRegionFluid) m_steps.End(kDone);
      if (m_rules.perBody) {
        // Counted before the stop is tested: a profile stopped right after its first cut still has
        // a nonzero count, so LoadSections takes its cancellation exit and not the "   failed."
        // one.
        ++m_handled;
        // Porous is marked current here because Finish leaves its flag alone.
        if (region == kRegionPorous) media->needRebuild = false;
      }
      // The cut may take long, so the stop is asked for again before the tessellation starts.
      if (!m_doc->IsCancelled()) {
        Geometry(&buffer, bodies, region);
        ++*built;
        ++*reached;
      }
    }
    // Reached after a failed cut as well, so bodies already put in the list are released too.
    CTess::ReleaseList(&bodies);
    // The cut plot stores a buffer even after a stop, to keep item numbers aligned; the profile
    // then stores nothing.
    if (!m_rules.perBody || !m_doc->IsCancelled()) media->SetItem(buffer, item);
  }

  void Geometry(CTessData* buffer, const CHostBodyList& bodies, int32_t region) {
    *buffer = GeometryBuffer();
    m_steps.Show(kGeometry);
    m_lastResult = m_doc->GetBodyListGeometry2(IndexListOf(bodies), buffer, 0);
    // Starts at 0, so if the query leaves it unwritten the plane fallback below stays possible.
    LONG problem = 0;
    m_doc->GetProblemType(&problem);
    CRefItemEx* first = FirstPlane(m_plot);
    // A fluid section that gave no triangles falls back to tessellating the cut plane itself,
    // unless the problem type is 1 or the plot has no plane. The fallback's result replaces the
    // first one and decides the ending shown.
    if (region == kRegionFluid && buffer->nX == 0 && problem != 1 && first)
      m_lastResult = m_doc->m_tess.TessellateCutPlane(PlaneOf(*first), buffer);
    m_steps.EndGeometry(m_lastResult, *buffer);
  }

  void Finish(CMediaData* media, int32_t region, int32_t built, int32_t reached) {
    if (!m_rules.perBody) {
      // One item that reached tessellation is enough, and the region counts once: three built
      // items add 1 to the handled count, not 3. With none, needRebuild stays set and the next
      // call walks the region again.
      if (built > 0) {
        media->needRebuild = false;
        ++m_handled;
      }
      return;
    }
    // The region is dropped only when the walk ran without a stop; after a stop, zero items proves
    // nothing about the region. The record is not used again after its removal.
    if (!m_doc->IsCancelled() && reached == 0) {
      m_geometry->RemoveMedia(region);
      if (m_geometry->medias.empty()) m_geometry->RemoveAllMedias();
    } else if (region != kRegionPorous) {
      media->needRebuild = false;
    }
  }

  CDoc* m_doc;
  CQVPostPlot* m_plot;
  // The same plot object as m_plot, reached through the type that holds the display records.
  CQVPostGeomPlot* m_geometry;
  // Held by reference, so the rules must outlive the walk; both sets are constants of this file.
  const SWalkRules& m_rules;
  CSteps m_steps;
  int32_t m_handled = 0;
  int32_t m_lastResult = 0;
};

int32_t LoadSections(CDoc* doc, CQVPostPlot* plot, const SWalkRules& rules) {
  auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot);
  // A null plot also ends here, because dynamic_cast turns null into null.
  if (!doc || !geometry) return 0;
  CSectionWalk walk(doc, plot, geometry, rules);
  if (!walk.Run()) return 0;
  if (walk.Handled() == 0) {
    // Shows the last step again with the ending added. If no step was shown, only the ending
    // appears.
    walk.Steps().Show(walk.Steps().Last() + kFailed);
    return 0;
  }
  m_mem_status(__FILE__, __LINE__);
  // Tested after the handled count, so a build that handled nothing reports failure even when it
  // was also stopped. The last tessellation result, or 0 if none ran, becomes the progress state.
  if (doc->IsCancelled()) {
    doc->CComponent::SetProgressState(walk.LastResult());
    return 0;
  }
  return 1;
}

}  // namespace

int32_t CCutAttr::LoadCutPlotGeometry(CQVPostPlot* plot) {
  CTimingFrame frame("LoadCutPlot4", "LoadCutPlot4");
  // The timing frame stands outside the try block, so its journal line follows the error line when
  // something throws.
  try {
    return LoadSections(m_document, plot, kCutPlotRules);
  } catch (...) {
    PostJournal("ERROR in CCutAttr::LoadCutPlot4\n");
    return 0;
  }
}

int32_t CCutAttr::LoadProfileGeometry(CQVPostPlot* plot) {
  CTimingFrame frame("CCutAttr::LoadProfile3D", "CCutAttr::LoadProfile3D");
  try {
    return LoadSections(m_document, plot, kProfileRules);
  } catch (...) {
    PostJournal("ERROR in CCutAttr::LoadProfile3D\n");
    return 0;
  }
}

int32_t CCutAttr::LoadSurfPlotGeometry(CQVPostPlot* plot, int32_t optionWord) {
  CTimingFrame frame("LoadSurfPlot4", "CCutAttr::LoadSurfPlot4");
  CDoc* doc = m_document;
  auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot);
  if (!doc || !geometry) return 0;
  try {
    const bool indexMode = !plot->useSWGeometry && optionWord == 0;
    bool geometryRan = false;
    int32_t geometryResult = 0;
    const auto entries = geometry->medias.entries();
    // Only the first record of the map is built; a surface plot's other entries would not be
    // looked at.
    CMediaData* media = entries.empty() ? nullptr : entries.front().second;
    if (media && media->needRebuild) {
      const int32_t region = entries.front().first;
      CSteps steps(doc);
      steps.Show(region == kRegionSolid   ? L"\tSurfplot in solid"
                 : region == kRegionFluid ? L"\tSurfplot in fluid"
                 : region == kRegionPorous ? L"\tSurfplot in porous"
                                           : L"");
      if (indexMode) {
        steps.Show(L"\tGet faces indexes...");
        // Emptied first so that indexes of an earlier build cannot mix with the new ones.
        media->values.RemoveAll();
        if (!doc->GetFacesIndexes(plot, &media->values)) {
          steps.End(kFailed);
          return 0;
        }
        steps.End(kDone);
        // No triangles are made in this mode; item 0 gets an empty buffer that carries only the
        // switches.
        media->SetItem(GeometryBuffer(), 0);
        media->needRebuild = false;
      }
      if (plot->useSWGeometry) {
        steps.Show(kBoolean);
        qvpost::CIndexList records;
        // The list holds plain pointers that this function owns, so each exit after the query must
        // run this before returning.
        auto deleteRecords = [&records] {
          for (int32_t i = 0; i < records.GetCount(); ++i) delete records.GetPointerAt<CFaceRecord>(i);
          records.RemoveAll();
        };
        if (!doc->GetSurfBodies4(plot, &records, optionWord)) {
          steps.End(kFailed);
          deleteRecords();
          return 0;
        }
        steps.End(kDone);
        // After a stop the record keeps needRebuild set, so the next call starts the tessellation
        // again.
        if (!doc->IsCancelled()) {
          CTessData buffer = GeometryBuffer();
          buffer.curvedFaceSwitch = 2;
          steps.Show(kGeometry);
          geometryResult = doc->GetBodyListGeometryByFace(records, &buffer, 0);
          geometryRan = true;
          steps.End(geometryResult ? kDone : kFailed);
          media->SetItem(buffer, 0);
          media->needRebuild = false;
        }
        deleteRecords();
      }
    }
    m_mem_status(__FILE__, __LINE__);
    if (doc->IsCancelled()) {
      // Reports the tessellation's result if it ran; otherwise 1 in index mode and 0 with host
      // geometry.
      doc->CComponent::SetProgressState(geometryRan ? geometryResult : (indexMode ? 1 : 0));
      return 0;
    }
    return 1;
  } catch (...) {
    PostJournal("ERROR in CCutAttr::LoadSurfPlot4\n");
    return 0;
  }
}

int32_t CCutAttr::LoadCutPlot4(CQVPostCutPlot* plot) { return LoadCutPlotGeometry(plot); }

// The profile first brings its records in line with its model view.
int32_t CCutAttr::LoadProfile3D(CQVPost3DProfilePlot* plot, CModelView* /*view*/) {
  if (plot) plot->UpdateMedias();
  return LoadProfileGeometry(plot);
}

int32_t CCutAttr::LoadSurfPlot4(CQVPostSurfacePlot* plot) {
  // A null plot gives option 0 here and is then turned away by the builder's cast.
  return LoadSurfPlotGeometry(plot, plot ? plot->surfaceOption : 0);
}

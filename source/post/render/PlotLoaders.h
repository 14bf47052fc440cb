// The plot groups that GLRegenerate6 rebuilds, in their fixed order, and
// the two steps of each that come from the plot-geometry and plot-drawing
// modules: the geometry loader (builds the plot's display data from the
// model and the results) and the compile callback (draws that data into
// the list being compiled). A module that builds a step sets it in this
// table; a group whose step is missing hides its plots and reports that
// the step is not available in this build.
#pragma once

#include <cstdint>
#include <string>

class CDoc;
class CModelView;
class CQVPostPlot;

enum class EPlotGroup : int {
  kSurface = 0,
  kVisualizationObjects,
  kMesh,
  kCut,
  kProfile3D,
  kParticleStudy,
  kIsosurface,
  kMapView,
  kTrajectory,
  kCount
};

// Builds the plot's display data; 1 on success, 0 on failure. `plot` is
// the document's plot of the group (null for the groups whose records are
// the view's own: isosurfaces, map view).
using PlotLoader = int32_t (*)(CDoc* doc, CQVPostPlot* plot, const std::wstring& name, CModelView* view);
// Draws the plot into the list being compiled; non-zero on success.
using PlotDrawer = int (*)(CDoc* doc, const std::wstring& name, CModelView* view);

struct SPlotGroupSteps {
  const char* loaderName;  // for the "not available" line; null: the group has no loader
  const char* drawerName;
  PlotLoader loader = nullptr;
  PlotDrawer drawer = nullptr;
};

// The steps of a group; the table lives for the process.
SPlotGroupSteps& PlotGroupSteps(EPlotGroup group);
// Sets a group's loader or drawer (null takes it away again).
void SetPlotLoader(EPlotGroup group, PlotLoader loader);
void SetPlotDrawer(EPlotGroup group, PlotDrawer drawer);

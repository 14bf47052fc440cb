// The plot writers of the 3-D viewer document: each turns one post feature
// into one body of the document (EDrawingsExport.h). The section plots
// (cut plot, surface plot, 3D profile) ask the results library again for
// the bands, isolines, mesh lines and vectors of their display data,
// portion by portion, inside the view's results lock, and write every
// colour band as its own shell list; the isosurfaces are written from the
// data the view built for them. Progress goes to the document's display,
// whose cancel request ends an export with 0 and no body in the document.
#pragma once

#include <cstdint>

struct EDrawingsExport;
class CQVPostCutPlot;
class CQVPostSurfacePlot;
class CQVPost3DProfilePlot;

// 1 when the plot's body was written and added to the document, 0 when the
// user cancelled or there was nothing to export (no body is added then).
int32_t ExportCutPlotToEDrawings(EDrawingsExport& record, CQVPostCutPlot* plot);
int32_t ExportSurfacePlotToEDrawings(EDrawingsExport& record, CQVPostSurfacePlot* plot);
int32_t ExportProfile3DToEDrawings(EDrawingsExport& record, CQVPost3DProfilePlot* plot);
// The isosurfaces of the record's view, from the data its last isosurface
// load left; that data is released afterwards, so the view builds it again
// when next drawn. 0 when the view has none.
int32_t ExportIsoSurfacesToEDrawings(EDrawingsExport& record);

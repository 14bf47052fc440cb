// The frame of the 3-D viewer document export: the record that the
// document and plot writers share for one export, the document skeleton
// (application, scene, configuration "Default", part or assembly
// "Master") and the saving of the finished document.
#pragma once

#include <cstdint>
#include <string>

#include "hostapi/EModelToolkit.h"

class CDoc;
class CModelView;
class CQVPostPlot;

struct EDrawingsExport {
  EDrawingsExport() = default;
  // Resets the application when one was made: the toolkit then drops
  // every object of this export, saved or not.
  ~EDrawingsExport();
  EDrawingsExport(const EDrawingsExport&) = delete;
  EDrawingsExport& operator=(const EDrawingsExport&) = delete;

  eDApplication* application = nullptr;
  eDScene* scene = nullptr;
  eDConfiguration* configuration = nullptr;
  eDPart* part = nullptr;          // "Master", or the component being written
  eDAssembly* assembly = nullptr;  // "Master", or the sub-assembly being filled
  CDoc* document = nullptr;
  CModelView* view = nullptr;
  std::wstring path;     // the output file; its extension follows the document type
  uint8_t isPart = 1;    // cleared when the CAD export makes the "Master" assembly
  eDShellList* shellList = nullptr;  // the last shell list made for a CAD face

  // Makes the application (through `create`), the scene and the
  // configuration "Default"; false when the toolkit made no application
  // or scene.
  bool InitEDrawingsApplication(EModelToolkitCreateFunction create, CDoc* doc, CModelView* modelView,
                                const std::wstring& outputPath);
  // The "Master" part, made in the configuration when first needed, in the
  // material of the host's model document (the default appearance when it
  // has none).
  eDPart* EnsureMasterPart();
  // A finished plot body goes into the "Master" part of a part document,
  // else into the current assembly.
  void AddPlotBody(eDBody* body);
  // Writes the document: the extension ".eprt" or ".easm" by the document
  // type, the toolkit's output in a private temporary file, copied whole
  // over the target. False, with the target untouched, when the toolkit
  // wrote nothing or the copy failed.
  bool SaveEDrawingsDocument();
};

// The appearances of the writers: a facet list's (colour, colour, black,
// -1, no texture), a curve list's (colour, unset, unset, -1, no texture)
// and the default one (nothing set).
eDAppearance FacetAppearance(const float rgb[3]);
eDAppearance CurveAppearance(const float rgb[3]);

// The document's export of one plot (kind 0 cut plot, 1 surface plot, 7
// isosurfaces, 9 3D profile) to a 3-D viewer document at `path`, with the
// host model's geometry first when `includeGeometry` is set: 1 when a
// document was written, else 0. The document is saved only when the last
// step (the plot's, or the geometry's when the kind has no plot writer)
// answered 1. Without the toolkit nothing is made and the user is told so.
int32_t ExportPlotToEDrawings(CDoc* doc, CModelView* view, const std::wstring& path, bool includeGeometry,
                              int32_t kind, CQVPostPlot* plot);

// The host model's own geometry in the 3-D viewer document: the bodies of
// a part model go into the "Master" part; an assembly model becomes the
// "Master" assembly, whose sub-assemblies and parts mirror the host's
// component tree, each part holding its component's shown bodies at the
// component's placement. Faces come from the host's tessellation, each as
// a shell list in the face's own colour; bodies take their material's
// appearance.
#pragma once

#include <cstdint>

#include "hostapi/EModelToolkit.h"

struct EDrawingsExport;
struct IHostComponent;
struct IUnknown;
struct IHostModelerBody;
struct CFaceDisplayRecord;

// The appearance of nine material values (red, green, blue, then the
// factors): the colour times the fourth, the sixth and the eighth value.
eDAppearance MaterialAppearance(const double values[9]);

// 1 when the geometry was handled (also when nothing was written), 0 when
// the part document cannot be reached or gives no body enumerator.
int32_t ExportCADGeometryToEDrawings(EDrawingsExport& record);

// The traversal of an assembly: the context is an SComponentWalk.
struct SComponentWalk {
  EDrawingsExport* record = nullptr;
  int32_t total = 0;    // bodies to export
  int32_t written = 0;  // bodies written so far
};
// Adds the component's body count to the total; always goes on (0).
int CountComponentBodies(IHostComponent* component, void* context);
// Writes one component (a part or a sub-assembly with its children); 1
// stops the traversal (only when the user cancelled), else 0.
int ExportComponent(IHostComponent* component, void* context);

// One host body as a document body, placed by `component` when given; 1
// when written, 0 when the body is null or cannot be tessellated or made.
int32_t ExportHostBody(EDrawingsExport& record, IUnknown* body, IHostComponent* component);
// One face as a shell list of `body` (remembered in the record).
void AddFaceShell(EDrawingsExport& record, eDBody* body, const CFaceDisplayRecord* face);

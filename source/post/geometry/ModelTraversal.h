// The visitors of the host model walks: handed to the component and feature
// walks of the scene's model traversal, one call per component (or feature).
// Each answers 0 so that the walk goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/geometry/Component.h"

class CDoc;
struct IEnumHostBodies;
struct IHostComponent;
struct IHostFeature;

// What the fillet visitor needs: the document (its journal and names), the
// list the records go to and the largest radius listed.
struct SFilletWalkContext {
  CDoc* doc = nullptr;
  CFilletList* fillets = nullptr;
  double threshold = 0.0;
};

// What the reference-plane visitor fills: the document (component
// selection names) and the names found.
struct SPlaneWalkContext {
  CDoc* doc = nullptr;
  std::vector<std::wstring>* names = nullptr;
};

// Lists a fillet feature of radius up to the threshold (component may be
// null for the features of a part), after the journal lines "FilletType =
// %d\n" and "DefR = %g\n".
int CollectFilletVisitor(IHostComponent* component, IHostFeature* feature, SFilletWalkContext* context);
// Sets the transparency of a component, its document and, for a part
// component in use, its bodies and faces.
int SetComponentTransparencyVisitor(IHostComponent* component, const double* transparency);
// Sets the transparency of every body of the enumeration and of its faces.
void SetBodyListTransparency(IEnumHostBodies* bodies, double transparency);

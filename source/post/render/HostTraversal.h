// Small services over the host model: walks of an assembly's components,
// of their bodies and of a document's feature tree with a visitor, the
// selection name of a component, the definition of the cut-plot reference
// attribute, the notification of a document's event sinks, a body in a
// stream, a face's closest point and local frame, and the body-name record
// CBodyRef.
//
// A visitor answers 0 to go on; any other answer stops the walk and is the
// walk's answer. Visited interfaces are borrowed: the walk releases them
// after the visit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/unknwn.h"

struct IHostApp;
struct IHostAttributeDef;
struct IHostComponent;
struct IHostFeature;
struct IHostFace;
struct IHostModelDoc;
struct IHostModeler;
struct IHostModelerBody;
struct IHostPartDoc;
struct IStream;

using ComponentVisitor = int (*)(IHostComponent* component, void* context);
using FeatureVisitor = int (*)(IHostComponent* owner, IHostFeature* feature, void* context);
using BodyVisitor = int (*)(IHostComponent* owner, IUnknown* body, void* context);

// Depth first, parent before its children.
int TraverseComponents(IHostComponent* component, ComponentVisitor visitor, void* context);
// The direct children only.
int VisitChildComponents(IHostComponent* component, ComponentVisitor visitor, void* context);
// The bodies of a component (owner = the component) or of a part (owner
// null; `selector` the host's body selector).
int EnumerateComponentBodies(IHostComponent* component, BodyVisitor visitor, void* context);
int EnumeratePartBodies(IHostPartDoc* part, int32_t selector, BodyVisitor visitor, void* context);
// EnumerateComponentBodies for every component below the root.
int TraverseComponentBodies(IHostComponent* root, BodyVisitor visitor, void* context);

// The features of a document's tree (and below each the sub-features whose
// visit answered 0), each visited with `owner`.
int TraverseDocumentFeatures(IHostComponent* owner, IHostModelDoc* document, FeatureVisitor visitor, void* context);
int TraverseSubFeatures(IHostComponent* owner, IHostFeature* feature, FeatureVisitor visitor, void* context);
// The feature walk of every component's document below the root (owner =
// the component).
int TraverseComponentFeatures(IHostComponent* root, FeatureVisitor visitor, void* context);
// The feature walk of one document with a null owner.
int TraverseFeatures(IHostModelDoc* document, FeatureVisitor visitor, void* context);

// The name of a component as the host's selection calls take it: in an
// assembly every level gets "@" and the title of the document above it
// ("Part1-1" in "Asm" gives "Part1-1@Asm"); a part's names pass unchanged.
std::wstring GetComponentSelectionName(IHostModelDoc* document, const std::wstring& componentName);

// Defines "pubCutPlotRefDef" with its "Uuid" (text) and "Index" (number)
// parameters and registers it: 0 when the registration answered false,
// else 1 (a refused definition included). *definition holds it.
int DefineCutPlotReferenceAttribute(IHostApp* app, IHostAttributeDef** definition);

// Raises the event of DISPID 5 on every sink of the document's default
// outgoing interface.
void NotifyModelEventSinks(IUnknown* document);

// A body in a stream: one byte (1 with a body), then the body's own form.
// Loading clears *body first and leaves it null when nothing is read.
void SaveOrLoadHostBody(IHostApp* app, IStream* stream, int loading, IHostModelerBody** body);

// The face's nearest point to (x, y, z) into `result` (x, y, z, u, v);
// the host's answer (0 success).
HRESULT GetFaceClosestPoint(IHostFace* face, double x, double y, double z, double result[5]);
HRESULT GetModeler(IHostApp* app, IHostModeler** modeler);

// The face's frame: rows normal, x axis, y axis, then the origin (the
// centre of mass of the face's sheet), four values left as they were.
// With `inAssembly` it is moved by the face's component transform; with
// `invert` replaced by its inverse. `reference` (may be null) is the
// direction the x axis starts from (the x axis by default). 0 when the face
// has no normal, no sheet or (in an assembly) no entity.
int GetFaceFrame(IHostFace* face, double frame[16], int inAssembly, int invert, const double* reference);
// The frame's rows turned by the transform's rotation and its origin moved
// as a point; the rest of `out` is 0.
void TransformFaceFrame(const double frame[16], const double transform[16], double out[16]);

// Five names and three integers that the plot geometry and the dialogs
// keep for a body.
class CBodyRef {
 public:
  CBodyRef() = default;
  CBodyRef(const CBodyRef&) = default;
  CBodyRef& operator=(const CBodyRef& source) = default;
  virtual ~CBodyRef() = default;

  std::wstring names[5];
  int32_t values[3] = {0, 0, 0};
};

// What the animation's keys read from the host and the document: the
// host view's orientation, translation and scale, a host component's
// transform, a section plot's position range, the isosurfaces feature's
// current parameter, values and range, and a client's value collection.
#pragma once

#include <string>

#include "platform/com/unknwn.h"
#include "post/plots/stored_records.h"

class CDoc;
class CParticleInjection;
class CParticleStudy;
class CQVPostPlot;
class CQVPostViewSettings;
struct IHostComponent;

// The host view's state as a view key stores it.
struct SHostViewState {
  double orientation[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // 9 rotation, 3 translation
  double translation[3] = {};  // the view's translation vector
  double scale = 1.0;
};

// The document's feature of that kind whose key or display name is
// `name`, or null (no reference added).
CQVPostPlot* FindAnimatedFeature(CDoc* doc, int32_t kind, const std::wstring& name);
// The trajectory (injection) of the study whose identifier or name is
// `name`, or null.
CParticleInjection* FindStudyTrajectory(CParticleStudy* study, const std::wstring& name);
// True when any particle study of the document has that trajectory.
bool AnyStudyHasTrajectory(CDoc* doc, const std::wstring& name);

// The view key's state is read from the host view as ApplyViewKeys puts
// it back: the rotation is the 3 x 3 block of the view's orientation
// matrix (GetOrientation3, row by row), the translation that matrix's
// fourth row, the scale the view's scale (GetScale2); the view's
// translation vector has no getter in the host, so it stays 0.
//
// The view of the document's animation player when one exists, else the
// document's model view; false when there is neither or it cannot be read.
bool ReadAnimationHostView(CDoc* doc, SHostViewState* state);
// The first 12 values of the component's transform; false when unread.
bool ReadComponentTransform(IHostComponent* component, double data[12]);
// The position range of the section plot of that kind and name through
// the document's feature object; S_FALSE (bounds untouched) when a step
// yields nothing, else the range call's result.
HRESULT ReadSectionPlotRange(CDoc* doc, int32_t kind, const std::wstring& name, double* lower, double* upper);
// The current position of the section plot (cut plot or 3D profile).
bool ReadSectionPlotPosition(CDoc* doc, int32_t kind, const std::wstring& name, double* position);
std::wstring IsosurfaceParameterOf(CQVPostViewSettings* feature);
// The feature's isosurface record of `param` (empty when it has none).
TIsosurfaceData IsosurfaceRecordOf(CQVPostViewSettings* feature, const std::wstring& param);
void IsosurfaceRangeOf(CQVPostViewSettings* feature, const std::wstring& param, double* minimum, double* maximum);
// The document's third value for `param` (its parameter service).
HRESULT ParameterThirdValue(CDoc* doc, const std::wstring& param, double* third);
// Items 1 to count (at most 16) of a client collection as doubles.
HRESULT ReadClientValues(IUnknown* values, TIsosurfaceData* record);

// Items of the main add-in that the host's view shows as arrows and that
// no condition interface covers: a single arrow at a point, and the face
// arrows of a selection of bodies.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {9CD8921A-F952-4657-B561-92691172FFEB}
inline constexpr IID IID_IQVArrowPoint = {0x9CD8921A, 0xF952, 0x4657, {0xB5, 0x61, 0x92, 0x69, 0x11, 0x72, 0xFF, 0xEB}};
// {1809CD52-8BE8-458E-A8CB-5140E95FDB71}
inline constexpr IID IID_IQVFaceArrowsFeature = {0x1809CD52, 0x8BE8, 0x458E,
                                                 {0xA8, 0xCB, 0x51, 0x40, 0xE9, 0x5F, 0xDB, 0x71}};

struct IQVArrowPoint : IUnknown {
  // The arrow's point and direction, given the project.
  virtual HRESULT GetPointAndDirection(IUnknown* project, double point[3], double direction[3]) = 0;
};

struct IQVFaceArrowsFeature : IUnknown {
  // The two selection values; the second names the bodies whose faces get
  // arrows (as the project's body service takes it). The caller clears both.
  virtual HRESULT GetSelection(VARIANT* first, VARIANT* second) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVArrowPoint> = IID_IQVArrowPoint;
template <>
inline constexpr const IID& qv::InterfaceId<IQVFaceArrowsFeature> = IID_IQVFaceArrowsFeature;

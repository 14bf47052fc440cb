// The main add-in's condition items as the solver's model intake reads
// them: the slots every condition shares (IQVFeatureItem) and, per kind of
// condition, the interface the intake queries an item for. Each method is
// commented with its slot number; no code depends on a vtable position.
// Booleans are 16-bit, nonzero for true. S_OK on success.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

struct IQVDependency;
struct IQVDisplayPart;

// The display part of an item that draws itself in the host's view: its
// state flag is nonzero once its drawing is built.
// {4D24191E-03EA-4361-9189-FCD9D958E6DF}
inline constexpr IID IID_IQVDisplayPart = {0x4D24191E, 0x03EA, 0x4361, {0x91, 0x89, 0xFC, 0xD9, 0xD9, 0x58, 0xE6, 0xDF}};
struct IQVDisplayPart : IUnknown {
  virtual HRESULT GetBuilt(int16_t* built) = 0;
};
template <>
inline constexpr const IID& qv::InterfaceId<IQVDisplayPart> = IID_IQVDisplayPart;

// Parameter ids of an inflow's fully developed profile sizes (slot 65 on):
// the duct's diameter, or the two sides of a rectangular opening. They
// travel as the condition's parameters like its other values.
constexpr int32_t kPidProfileDiameter = 1940;
constexpr int32_t kPidProfileWidth = 1941;
constexpr int32_t kPidProfileHeight = 1942;

// The slots that every condition item answers.
struct IQVFeatureItem : IUnknown {
  virtual HRESULT GetName(std::wstring* name) = 0;  // slot 7
  // slot 12: the name of the condition's coordinate system (project slot 299).
  virtual HRESULT GetCoordinateSystemName(std::wstring* name) = 0;
  virtual HRESULT GetIndex(int32_t* index) = 0;          // slot 16
  virtual HRESULT GetSlot22Flag(int16_t* flag) = 0;      // slot 22
  // slot 24: parameter `id` (qualified by a substance name for id 300); S_OK
  // with null when the condition has no such parameter. One reference for
  // the caller.
  virtual HRESULT GetParameter(int32_t id, const std::wstring& qualifier, IQVDependency** parameter) = 0;
  virtual HRESULT GetSlot25Flag(int16_t* flag) = 0;  // slot 25
  // slot 30: the axis (0 x, 1 y, 2 z) of the condition's coordinate system.
  virtual HRESULT GetAxis(int32_t* axis) = 0;
  virtual HRESULT GetSlot32Value(int32_t* value) = 0;  // slot 32
  // slot 37: the choice among the parameters of group `id` (0 thermodynamic,
  // 100 velocity, 200 turbulence).
  virtual HRESULT GetChoice(int32_t id, int32_t* choice) = 0;
};

// {B24ED7DD-56F5-48A8-8663-D1D60EF71901}
inline constexpr IID IID_IQVBoundaryConditionItem = {0xB24ED7DD, 0x56F5, 0x48A8,
                                                     {0x86, 0x63, 0xD1, 0xD6, 0x0E, 0xF7, 0x19, 0x01}};

struct IQVBoundaryConditionItem : IQVFeatureItem {
  // slot 42: 0 normal to the face, 2 normal with swirl, else a direction.
  virtual HRESULT GetDirectionMode(int32_t* mode) = 0;
  virtual HRESULT GetSlot50Flag(int16_t* flag) = 0;        // slot 50
  virtual HRESULT GetSlot51Flag(int16_t* flag) = 0;        // slot 51
  virtual HRESULT GetSlot52Flag(int16_t* flag) = 0;        // slot 52
  virtual HRESULT GetSlot53Flag(int16_t* flag) = 0;        // slot 53
  virtual HRESULT GetMovingWall(int32_t* moving) = 0;      // slot 55
  virtual HRESULT GetWallVelocityMode(int32_t* mode) = 0;  // slot 57
  // slot 59: 0 a coordinate system, 1 an edge, other a list of items.
  virtual HRESULT GetAxisSource(int32_t* source) = 0;
  virtual HRESULT GetAxisNumber(int32_t* axis) = 0;  // slot 61
  // slot 63: the names of the wall's axis references (VT_ARRAY | VT_BSTR);
  // VT_EMPTY when there are none. The caller clears it.
  virtual HRESULT GetAxisNames(VARIANT* names) = 0;
  virtual HRESULT GetSlot64Flag(int16_t* flag) = 0;  // slot 64 (kind 2)
  // slot 65: an inflow (kinds 0-3) enters with the fully developed duct
  // profile.
  virtual HRESULT GetSlot65Flag(int16_t* flag) = 0;
  virtual HRESULT GetSlot69Value(int32_t* value) = 0;  // slot 69
  // slot 74: the kind (0-3, 100-103 flow openings, 200-202 pressure
  // openings, 301-303 walls).
  virtual HRESULT GetKind(int32_t* kind) = 0;
  virtual HRESULT GetSlot79Flag(int16_t* flag) = 0;  // slot 79
};

// {C43E51B6-8D73-4569-B81A-0BD84B535551}
inline constexpr IID IID_IQVInitialConditionItem = {0xC43E51B6, 0x8D73, 0x4569,
                                                    {0xB8, 0x1A, 0x0B, 0xD8, 0x4B, 0x53, 0x55, 0x51}};

// A volume initial condition: the shared slots only.
struct IQVInitialConditionItem : IQVFeatureItem {};

// {15390A4F-E389-48D7-BB60-5F1CB77C42D9}
inline constexpr IID IID_IQVSourceItem = {0x15390A4F, 0xE389, 0x48D7,
                                          {0xBB, 0x60, 0x5F, 0x1C, 0xB7, 0x7C, 0x42, 0xD9}};

// A surface or volume source; slot 32 is its kind.
struct IQVSourceItem : IQVFeatureItem {
  virtual HRESULT GetSlot9Value(int32_t* value) = 0;  // slot 9
};

// {6C628255-6F0F-449E-A929-8A4BAA8EFB06}
inline constexpr IID IID_IQVFanItem = {0x6C628255, 0x6F0F, 0x449E, {0xA9, 0x29, 0x8A, 0x4B, 0xAA, 0x8E, 0xFB, 0x06}};

struct IQVFanItem : IQVFeatureItem {
  // slot 42: 0 inlet side only, 1 outlet side only, 2 both sides.
  virtual HRESULT GetFanType(int32_t* type) = 0;
  virtual HRESULT GetInletMode(int32_t* mode) = 0;   // slot 44
  virtual HRESULT GetOutletMode(int32_t* mode) = 0;  // slot 46
  virtual HRESULT GetSlot48Byte(int32_t* value) = 0;  // slot 48
  // slot 49: the name of the second coordinate system.
  virtual HRESULT GetSecondCoordinateSystemName(std::wstring* name) = 0;
  // slot 50: the name of the fan's curve in the engineering database.
  virtual HRESULT GetCurveName(std::wstring* name) = 0;
  virtual HRESULT GetFixedTemperature(int16_t* flag) = 0;  // slot 51
  virtual HRESULT GetFixedTurbulence(int16_t* flag) = 0;   // slot 53

  // ---- Display in the host's view ----
  // The number of the item's bodies drawn as its inlet side (the bodies
  // after them are its outlet side).
  virtual HRESULT GetDisplayInletCount(int32_t* count) {
    if (count != nullptr) *count = 0;
    return E_NOTIMPL;
  }
};

// {D047B0FD-A71E-463E-909E-2A9FBE728198}
inline constexpr IID IID_IQVZoomConditionItem = {0xD047B0FD, 0xA71E, 0x463E,
                                                 {0x90, 0x9E, 0x2A, 0x9F, 0xBE, 0x72, 0x81, 0x98}};

struct IQVZoomConditionItem : IQVFeatureItem {
  // slot 24 of this item: the results file its values come from.
  virtual HRESULT GetResultsFile(std::wstring* path) = 0;
};

// {77A25BAF-B324-43CE-88CC-07B11859F803}
inline constexpr IID IID_IQVPeltierItem = {0x77A25BAF, 0xB324, 0x43CE, {0x88, 0xCC, 0x07, 0xB1, 0x18, 0x59, 0xF8, 0x03}};

struct IQVPeltierItem : IQVFeatureItem {
  // slot 32 of this item: the device's name in the engineering database.
  virtual HRESULT GetDeviceName(std::wstring* name) = 0;
};

// {58393433-E7B0-490D-B081-30F940C066E5}
inline constexpr IID IID_IQVThermalResistanceItem = {0x58393433, 0xE7B0, 0x490D,
                                                     {0xB0, 0x81, 0x30, 0xF9, 0x40, 0xC0, 0x66, 0xE5}};

// A thermal contact resistance; slot 32 is its source (0 a value given as
// parameter 1089, 1 a material of the engineering database).
struct IQVThermalResistanceItem : IQVFeatureItem {
  // slot 34: the key of the solid it is matched with.
  virtual HRESULT GetSolidKey(std::wstring* key) = 0;
  // slot 36: the material's name in the engineering database.
  virtual HRESULT GetMaterialName(std::wstring* name) = 0;
};

// {BC49F028-CF69-48AB-9F70-E443287106A2}
inline constexpr IID IID_IQVRadiationConditionItem = {0xBC49F028, 0xCF69, 0x48AB,
                                                      {0x9F, 0x70, 0xE4, 0x43, 0x28, 0x71, 0x06, 0xA2}};

// A radiation condition of surfaces: parameters 402 and 405 to 408.
struct IQVRadiationConditionItem : IQVFeatureItem {
  // slot 32 of this item: the name of its radiative surface type.
  virtual HRESULT GetSurfaceTypeName(std::wstring* name) = 0;
};

// {AFFDA50D-4B77-4E3E-9383-7AD9A5B0A445}
inline constexpr IID IID_IQVPorousFeatureItem = {0xAFFDA50D, 0x4B77, 0x4E3E,
                                                 {0x93, 0x83, 0x7A, 0xD9, 0xA5, 0xB0, 0xA4, 0x45}};
// {4248D45F-304D-4158-B7AE-DB82F5CF1763}: an edge giving a porous
// medium's direction, a curve the medium's local axes follow.
inline constexpr IID IID_IQVDirectionEdgeItem = {0x4248D45F, 0x304D, 0x4158,
                                                 {0xB7, 0xAE, 0xDB, 0x82, 0xF5, 0xCF, 0x17, 0x63}};

// The host's curve of a porous medium's direction edge.
struct IQVDirectionEdgeItem : IUnknown {
  virtual HRESULT GetParameterRange(double* t0, double* t1) = 0;
  // The parameter of the curve point closest to p and its distance.
  virtual HRESULT GetClosestPoint(const double p[3], double* t, double* distance) = 0;
  // The point and the first derivative at parameter t.
  virtual HRESULT Evaluate(double t, double point[3], double derivative[3]) = 0;
  // Non-zero when the curve is a straight line.
  virtual HRESULT IsStraight(int16_t* straight) = 0;
};

// A porous region of the model.
struct IQVPorousFeatureItem : IUnknown {
  virtual HRESULT GetName(std::wstring* name) = 0;  // slot 7
  virtual HRESULT GetCoordinateSystemName(std::wstring* name) = 0;  // slot 12
  virtual HRESULT GetAxis(int32_t* axis) = 0;  // slot 30
  // slot 36: the name of its porous medium in the engineering database.
  virtual HRESULT GetMaterialName(std::wstring* name) = 0;
  virtual HRESULT GetSlot37Value(int32_t* value) = 0;  // slot 37
  // slot 39: the edge items of its directions (VT_ARRAY | VT_UNKNOWN) and
  // their count. The caller clears the variant.
  virtual HRESULT GetEdges(VARIANT* edges, int32_t* count) = 0;
  // slot 40: the transforms of its direction curves (VT_ARRAY | VT_R8).
  virtual HRESULT GetCurveTransforms(VARIANT* transforms) = 0;

  // ---- Display in the host's view: the medium draws itself ----
  // Its display part (one reference), or null.
  virtual HRESULT GetDisplayPart(IQVDisplayPart** part) {
    if (part != nullptr) *part = nullptr;
    return E_NOTIMPL;
  }
  // Builds the display part's drawing from the project.
  virtual HRESULT BuildDisplay(IUnknown* project) {
    (void)project;
    return E_NOTIMPL;
  }
};

// {D7181084-F69E-423E-8271-E8D2E8A17889}
inline constexpr IID IID_IQVSlot371Item = {0xD7181084, 0xF69E, 0x423E, {0x82, 0x71, 0xE8, 0xD2, 0xE8, 0xA1, 0x78, 0x89}};

// An item of project slot 371: a fan curve and a pair of tables of the
// engineering database, and its parameter 504.
struct IQVSlot371Item : IQVFeatureItem {
  // slot 42 of this item: the name of its fan curve.
  virtual HRESULT GetFanCurveName(std::wstring* name) = 0;
  // slot 44: the name of its pair of tables.
  virtual HRESULT GetTablesName(std::wstring* name) = 0;

  // ---- Display in the host's view: two lists of face references
  // (VT_ARRAY | VT_BSTR, each resolved by the project's ResolveIdentifier);
  // the caller clears them ----
  virtual HRESULT GetFirstFaceReferences(VARIANT* references) {
    (void)references;
    return E_NOTIMPL;
  }
  virtual HRESULT GetSecondFaceReferences(VARIANT* references) {
    (void)references;
    return E_NOTIMPL;
  }
};

// {F10483B2-2003-4A32-AAEE-E1ED74E3DA8C}
inline constexpr IID IID_IQVFluidRegionItem = {0xF10483B2, 0x2003, 0x4A32, {0xAA, 0xEE, 0xE1, 0xED, 0x74, 0xE3, 0xDA, 0x8C}};

// A fluid region: its substances, its faces and its flow models.
struct IQVFluidRegionItem : IQVFeatureItem {
  // slot 48: the names of its fluid substances (VT_ARRAY | VT_BSTR).
  virtual HRESULT GetSubstanceNames(VARIANT* names) = 0;
  // slot 49: the names of its face selections (VT_ARRAY | VT_BSTR).
  virtual HRESULT GetFaceNames(VARIANT* names) = 0;
  // slots 50 and 56, given the project: the cavitation and extra-species
  // switches.
  virtual HRESULT GetCavitation(IUnknown* project, int16_t* on) = 0;
  virtual HRESULT GetExtraSpecies(IUnknown* project, int16_t* on) = 0;
  // slot 52: the flow regime (-1, 0 or 1).
  virtual HRESULT GetFlowRegime(int32_t* regime) = 0;
};

// {6E553733-53A6-4C0D-BF5E-5A1287930ED5}
inline constexpr IID IID_IQVGoalItem = {0x6E553733, 0x53A6, 0x4C0D, {0xBF, 0x5E, 0x5A, 0x12, 0x87, 0x93, 0x0E, 0xD5}};
// {EB3D90B7-0C09-421C-ADE0-A527D00F3D3F}
inline constexpr IID IID_IQVEquationGoalItem = {0xEB3D90B7, 0x0C09, 0x421C,
                                                {0xAD, 0xE0, 0xA5, 0x27, 0xD0, 0x0F, 0x3D, 0x3F}};

struct IQVGoalItem : IUnknown {
  virtual HRESULT GetName(std::wstring* name) = 0;        // slot 7
  virtual HRESULT GetSecondName(std::wstring* name) = 0;  // slot 8
  // slot 12: the name of the goal's coordinate system.
  virtual HRESULT GetCoordinateSystemName(std::wstring* name) = 0;
  // slot 21: the goal's parameter; -1 for an equation goal.
  virtual HRESULT GetParameter(int32_t* parameter) = 0;
  // slot 23: the statistic the goal reports: 0 a total, 1 the minimum,
  // 10 the mean, 100 the maximum, 1000 the mass-weighted mean.
  virtual HRESULT GetValueKind(int32_t* kind) = 0;
  // slot 25: the unit kind of its values (an equation goal's own unit).
  virtual HRESULT GetUnitKind(int32_t* kind) = 0;
  // slot 26: the species or component index handed to its parameter.
  virtual HRESULT GetSubIndex(int32_t* index) = 0;
  // slot 28: non-zero when it takes part in the convergence test (16 bits).
  virtual HRESULT GetConvergenceFlag(int32_t* flag) = 0;
  // slot 32: the project's own flag, stored and given back (16 bits).
  virtual HRESULT GetProjectFlag(int32_t* flag) = 0;
};

struct IQVEquationGoalItem : IQVGoalItem {
  virtual HRESULT GetFormula(std::wstring* text) = 0;  // slot 38
};

// {628A8250-3F2A-4177-8F13-FADF7B0814C0}
inline constexpr IID IID_IQVBodyListItem = {0x628A8250, 0x3F2A, 0x4177,
                                            {0x8F, 0x13, 0xFA, 0xDF, 0x7B, 0x08, 0x14, 0xC0}};

// One body of a volume condition kind and the conditions of that kind on it.
struct IQVBodyListItem : IUnknown {
  // slot 7: the body's item; one reference for the caller.
  virtual HRESULT GetBody(IUnknown** body) = 0;
  virtual HRESULT GetFlag(int16_t* flag) = 0;  // slot 8
  // slot 9: the numbers of the conditions on the body (VT_ARRAY | VT_I4)
  // and their count. The caller clears the variant.
  virtual HRESULT GetConditionIds(VARIANT* ids, int32_t* count) = 0;
  virtual HRESULT GetValue(int16_t* value) = 0;  // slot 10
};

// {2CA3F214-7A3A-46CE-A13D-BC5A4E5CAF6A}
inline constexpr IID IID_IQVEdgeItem = {0x2CA3F214, 0x7A3A, 0x46CE, {0xA1, 0x3D, 0xBC, 0x5A, 0x4E, 0x5C, 0xAF, 0x6A}};
// {26C9342E-AF77-4F8E-9F05-F68E854CBB3D}: a selected item that gives a
// moving wall a per-face axis; the solver keeps it as it is.
inline constexpr IID IID_IQVAxisSelectionItem = {0x26C9342E, 0xAF77, 0x4F8E,
                                                 {0x9F, 0x05, 0xF6, 0x8E, 0x85, 0x4C, 0xBB, 0x3D}};

// A straight edge of the model named as a moving wall's axis.
struct IQVEdgeItem : IUnknown {
  // slot 7: its two end points (VT_ARRAY | VT_R8, six doubles).
  virtual HRESULT GetPoints(VARIANT* points) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVEdgeItem> = IID_IQVEdgeItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVDirectionEdgeItem> = IID_IQVDirectionEdgeItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVBoundaryConditionItem> = IID_IQVBoundaryConditionItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVInitialConditionItem> = IID_IQVInitialConditionItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVSourceItem> = IID_IQVSourceItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVFanItem> = IID_IQVFanItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVZoomConditionItem> = IID_IQVZoomConditionItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVPeltierItem> = IID_IQVPeltierItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVThermalResistanceItem> = IID_IQVThermalResistanceItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVRadiationConditionItem> = IID_IQVRadiationConditionItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVPorousFeatureItem> = IID_IQVPorousFeatureItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVSlot371Item> = IID_IQVSlot371Item;
template <>
inline constexpr const IID& qv::InterfaceId<IQVFluidRegionItem> = IID_IQVFluidRegionItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVGoalItem> = IID_IQVGoalItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVEquationGoalItem> = IID_IQVEquationGoalItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVBodyListItem> = IID_IQVBodyListItem;

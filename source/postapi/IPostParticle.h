// The automation interfaces of a particle study's parts: the injections,
// their start points, the wall conditions and the face records that the
// results library's particle solver reads while it runs a study, and that
// automation clients use to edit a study.
//
// An injection and a wall condition are post features: their interfaces
// begin with the 22 accessors every feature shares (IPostFeature, which is
// level A of the features' main interfaces, IQVPostPlot) and the nine
// reference-list methods (IPostReferences, level B, IQVPostRefPlot). The
// injection also answers the point part of the point-based features
// (IPostPointFeature, IQVPostPointPlot).
//
// Methods are commented with their slot numbers (0 to 2 IUnknown, 3 to 6
// IDispatch), which are their DISPIDs in the post type library; the order
// is binding. Results: S_OK; S_FALSE when there is nothing to give or an
// action failed; E_POINTER for a null out pointer; E_INVALIDARG for an
// index, a parameter id or a value that does not exist or is out of range;
// E_OUTOFMEMORY when an object cannot be made. Texts leave as new BSTRs
// for the caller; incoming BSTRs are copied. Values are SI.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "postapi/IQVPostPlot.h"
#include "postapi/IQVPostPointPlot.h"
#include "postapi/IQVPostRefPlot.h"
#include "postapi/post_iids.h"

struct IXYData;
struct IPostFace;
struct IPostBody;
// The particle study's own interface (postapi/IPostParticleStudy.h).
struct IPostParticleStudy;

// The shared levels under the names the particle classes' contract uses.
using IPostFeature = IQVPostPlot;
using IPostReferences = IQVPostRefPlot;
using IPostPointFeature = IQVPostPointPlot;

// {0741B32F-C680-4587-B687-0BB73F36519F}
inline constexpr const IID& IID_IPostParticleInjection = IID_IQVPostParticleInjection;
// {407508E4-9777-4510-B233-E71AD21387F1}
inline constexpr IID IID_IPostParticleWallCondition = {0x407508E4, 0x9777, 0x4510,
                                                       {0xB2, 0x33, 0xE7, 0x1A, 0xD2, 0x13, 0x87, 0xF1}};
// {556E09D0-7BD2-431A-9877-F65CC4EFD5BD}
inline constexpr IID IID_IPostParticleStartPoint = {0x556E09D0, 0x7BD2, 0x431A,
                                                    {0x98, 0x77, 0xF6, 0x5C, 0xC4, 0xEF, 0xD5, 0xBD}};
// {C151F071-18CE-425A-AFF3-AC49FCAF9601}
inline constexpr IID IID_IPostParticleFace = {0xC151F071, 0x18CE, 0x425A,
                                              {0xAF, 0xF3, 0xAC, 0x49, 0xFC, 0xAF, 0x96, 0x01}};

struct IPostParticleInjection;

// One start point of an injection with the particle's values there.
struct IPostParticleStartPoint : IDispatch {
  // 7: the owning injection; null and S_OK when it has none.
  virtual HRESULT get_Injection(IPostParticleInjection** out) = 0;
  // 8: E_POINTER when any of the three is null.
  virtual HRESULT GetPosition(double* x, double* y, double* z) = 0;
  virtual HRESULT SetPosition(double x, double y, double z) = 0;  // 9
  // 10: E_POINTER when any of the three is null.
  virtual HRESULT GetVelocity(double* x, double* y, double* z) = 0;
  virtual HRESULT SetVelocity(double x, double y, double z) = 0;  // 11
  virtual HRESULT get_Temperature(double* out) = 0;               // 12
  virtual HRESULT put_Temperature(double value) = 0;              // 13
  virtual HRESULT get_Diameter(double* out) = 0;                  // 14
  virtual HRESULT put_Diameter(double value) = 0;                 // 15
  virtual HRESULT get_TemperatureValue(double* out) = 0;          // 16
  virtual HRESULT put_TemperatureValue(double value) = 0;         // 17
  virtual HRESULT get_VelocityValue(double* out) = 0;             // 18
  virtual HRESULT put_VelocityValue(double value) = 0;            // 19
  virtual HRESULT get_VelocityMode(LONG* out) = 0;                // 20
  virtual HRESULT put_VelocityMode(LONG value) = 0;               // 21
  virtual HRESULT get_TemperatureMode(LONG* out) = 0;             // 22
  virtual HRESULT put_TemperatureMode(LONG value) = 0;            // 23
  virtual HRESULT get_MassFlowRate(double* out) = 0;              // 24
  virtual HRESULT put_MassFlowRate(double value) = 0;             // 25
  virtual HRESULT get_Name(BSTR* out) = 0;                        // 26
};

// One injection of a particle study (feature kind 13).
struct IPostParticleInjection : IQVPostRefPlot {
  // 38: the owning study; null and S_OK when it has none.
  virtual HRESULT get_Study(IPostParticleStudy** out) = 0;
  virtual HRESULT get_Count(LONG* out) = 0;  // 39: the start points
  // 40: the start point at the 0-based index; null and E_INVALIDARG
  // outside 0 .. count - 1.
  virtual HRESULT get_Item(LONG index, IPostParticleStartPoint** out) = 0;
  virtual HRESULT get_UserValue(LONG* out) = 0;   // 41
  virtual HRESULT put_UserValue(LONG value) = 0;  // 42
  // 43: the series of parameter `id` (16-bit); null and E_INVALIDARG for
  // an id the injection does not hold.
  virtual HRESULT get_Parameter(LONG id, IXYData** out) = 0;
  // 44: the held series of `id` becomes a copy of `data`, which must be a
  // series of this module carrying the same parameter id (E_INVALIDARG
  // otherwise, or for an id not held; E_POINTER for null).
  virtual HRESULT put_Parameter(LONG id, IXYData* data) = 0;
  // 45: copies this injection into *target: a new injection when it holds
  // null (one reference for the caller), else the injection behind it.
  virtual HRESULT CopyTo(IPostParticleInjection** target) = 0;
  // 46: a null BSTR when the material has no name.
  virtual HRESULT get_MaterialName(BSTR* out) = 0;
  virtual HRESULT get_UserFlag(VARIANT_BOOL* out) = 0;  // 47
  virtual HRESULT put_UserFlag(VARIANT_BOOL value) = 0; // 48
  virtual HRESULT ChooseMaterial() = 0;                 // 49: S_OK
  virtual HRESULT get_VelocityMode(LONG* out) = 0;      // 50
  virtual HRESULT put_VelocityMode(LONG value) = 0;     // 51
  virtual HRESULT get_TemperatureMode(LONG* out) = 0;   // 52
  virtual HRESULT put_TemperatureMode(LONG value) = 0;  // 53
  virtual HRESULT get_StyleIndex(LONG* out) = 0;        // 54
  // 55: E_INVALIDARG (value unchanged) outside 0 to 3.
  virtual HRESULT put_StyleIndex(LONG value) = 0;
  virtual HRESULT get_SizeValue(double* out) = 0;       // 56
  virtual HRESULT put_SizeValue(double value) = 0;      // 57
  virtual HRESULT get_Switch1(LONG* out) = 0;           // 58
  virtual HRESULT put_Switch1(LONG value) = 0;          // 59
  virtual HRESULT get_Switch2(LONG* out) = 0;           // 60
  virtual HRESULT put_Switch2(LONG value) = 0;          // 61
  virtual HRESULT get_Color(LONG* out) = 0;             // 62: COLORREF
  virtual HRESULT put_Color(LONG value) = 0;            // 63
  virtual HRESULT ExportResultsToSpreadsheet() = 0;     // 64: S_OK or S_FALSE
  virtual HRESULT SelectTrajectoryEntities() = 0;       // 65: S_OK or S_FALSE
  virtual HRESULT ExportTrajectories(BSTR path) = 0;    // 66: S_OK or S_FALSE
  // 67: the injection data file; an empty BSTR for an empty path.
  virtual HRESULT get_FilePath(BSTR* out) = 0;
  virtual HRESULT put_FilePath(BSTR path) = 0;          // 68
};

// A condition a study applies to model faces.
struct IPostParticleWallCondition : IQVPostRefPlot {
  virtual HRESULT get_Study(IPostParticleStudy** out) = 0;          // 38
  virtual HRESULT get_Type(LONG* out) = 0;                          // 39
  virtual HRESULT put_Type(LONG value) = 0;                         // 40
  virtual HRESULT get_Parameter(LONG id, IXYData** out) = 0;        // 41: as the injection's
  virtual HRESULT put_Parameter(LONG id, IXYData* data) = 0;        // 42: as the injection's
  virtual HRESULT CopyTo(IPostParticleWallCondition** target) = 0;  // 43: as the injection's
  // 44: 1 when the name is the default entry's exactly (case matters).
  virtual HRESULT get_IsDefault(VARIANT_BOOL* out) = 0;
};

// A face record handed to the solver: the host face and body, an index
// list and the face's triangles.
struct IPostParticleFace : IDispatch {
  // 7: the held face as IPostFace; null and S_OK when there is none.
  virtual HRESULT get_Face(IPostFace** out) = 0;
  virtual HRESULT get_Id(LONG* out) = 0;  // 8: -1 until assigned
  // 9: *count the number of indices; above 0 the VARIANT becomes a
  // VT_ARRAY | VT_I4 of them (lower bound 0), else it is left untouched.
  virtual HRESULT GetIndices(VARIANT* indices, LONG* count) = 0;
  // 10: the held body as IPostBody; null and S_OK when there is none.
  virtual HRESULT get_Body(IPostBody** out) = 0;
  // 11: *count the number of triangles; above 0 both VARIANTs become
  // VT_ARRAY | VT_R4 of count x 9 floats (three corners of x, y, z).
  virtual HRESULT GetTriangles(VARIANT* first, VARIANT* second, LONG* count) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IPostParticleStartPoint> = IID_IPostParticleStartPoint;
template <>
inline constexpr const IID& qv::InterfaceId<IPostParticleInjection> = IID_IPostParticleInjection;
template <>
inline constexpr const IID& qv::InterfaceId<IPostParticleWallCondition> = IID_IPostParticleWallCondition;
template <>
inline constexpr const IID& qv::InterfaceId<IPostParticleFace> = IID_IPostParticleFace;

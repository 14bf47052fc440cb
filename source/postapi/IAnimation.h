// The automation interfaces of the transient animation (kind 15): the
// animation's own IAnimation, the keys' IAnimControlPoint with one
// interface per kind of key, the segment playback record of a root key,
// the collections handed out for a row of keys and for the values of an
// isosurface key, and IAnimationEvents, the listener that an editor
// outside the module attaches. Every interface but the listener is dual
// (post type library); methods are commented with their slot numbers,
// which are their DISPIDs. Booleans are 16-bit (VARIANT_TRUE is -1),
// times are 32-bit milliseconds from the start of the animation.
//
// Result codes: E_POINTER for a missing output or in/out flag, E_FAIL for
// playback control without a document or view and for a forbidden
// deletion, E_OUTOFMEMORY when a collection cannot be made; the add
// operations that change nothing answer S_FALSE. A listener's failure
// ends the notifying call with the listener's code.
#pragma once

#include <cstdint>

#include "hostapi/IPostItemCollection.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "postapi/IQVAnimValuePart.h"
#include "postapi/IQVPostPlot.h"
#include "postapi/IQVVariantArray.h"
#include "postapi/post_iids.h"

// {5D06D678-24DC-415B-9241-1FFF2D3F4288} (the animation's main interface)
inline constexpr const IID& IID_IAnimation = IID_IQVAnimationPlot;
// {07D2891C-8056-44A3-9D79-1B74ECA3E569}
inline constexpr IID IID_IAnimControlPoint = {0x07D2891C, 0x8056, 0x44A3,
                                              {0x9D, 0x79, 0x1B, 0x74, 0xEC, 0xA3, 0xE5, 0x69}};
// {0AED007D-FD19-479E-BF5A-193EC855AED3}
inline constexpr IID IID_IAnimPlotCP = {0x0AED007D, 0xFD19, 0x479E,
                                        {0xBF, 0x5A, 0x19, 0x3E, 0xC8, 0x55, 0xAE, 0xD3}};
// {5561E879-F82E-48BA-B214-4A0121D58B2F}
inline constexpr IID IID_IAnimRootCP = {0x5561E879, 0xF82E, 0x48BA,
                                        {0xB2, 0x14, 0x4A, 0x01, 0x21, 0xD5, 0x8B, 0x2F}};
// {E9A431C8-CCD7-4F18-927B-D26E52256E6E}
inline constexpr IID IID_IAnimModelCP = {0xE9A431C8, 0xCCD7, 0x4F18,
                                         {0x92, 0x7B, 0xD2, 0x6E, 0x52, 0x25, 0x6E, 0x6E}};
// {177F7C18-E754-45C0-B7B0-FAD01937D83C}
inline constexpr IID IID_IAnimComponentCP = {0x177F7C18, 0xE754, 0x45C0,
                                             {0xB7, 0xB0, 0xFA, 0xD0, 0x19, 0x37, 0xD8, 0x3C}};
// {513B9B89-63AC-41F1-8272-EC9DECAA1A11}
inline constexpr IID IID_IAnimResultsCP = {0x513B9B89, 0x63AC, 0x41F1,
                                           {0x82, 0x72, 0xEC, 0x9D, 0xEC, 0xAA, 0x1A, 0x11}};
// {F7935AE2-8706-45A4-9CAD-3FD741DE96A4}
inline constexpr IID IID_IAnimMeshCP = {0xF7935AE2, 0x8706, 0x45A4,
                                        {0x9C, 0xAD, 0x3F, 0xD7, 0x41, 0xDE, 0x96, 0xA4}};
// {EA0D4287-855E-4E9B-A49A-D5770A5E17D7}
inline constexpr IID IID_IAnimSectionPlotCP = {0xEA0D4287, 0x855E, 0x4E9B,
                                               {0xA4, 0x9A, 0xD5, 0x77, 0x0A, 0x5E, 0x17, 0xD7}};
// {EB424C0A-921C-4824-B1FF-9D600E5C873E}
inline constexpr IID IID_IAnimSurfacePlotCP = {0xEB424C0A, 0x921C, 0x4824,
                                               {0xB1, 0xFF, 0x9D, 0x60, 0x0E, 0x5C, 0x87, 0x3E}};
// {B6F8B5C4-B193-4C3E-8D4D-2D42994F6F6C}
inline constexpr IID IID_IAnimIsosurfaceCP = {0xB6F8B5C4, 0xB193, 0x4C3E,
                                              {0x8D, 0x4D, 0x2D, 0x42, 0x99, 0x4F, 0x6F, 0x6C}};
// {7A2CA9FA-CE23-4297-A3BF-1FD38EB3E767}
inline constexpr IID IID_IAnimFlowTrajCP = {0x7A2CA9FA, 0xCE23, 0x4297,
                                            {0xA3, 0xBF, 0x1F, 0xD3, 0x8E, 0xB3, 0xE7, 0x67}};
// {912641DD-7854-4FD9-B56D-F08E3DBDF8E0}
inline constexpr IID IID_IAnimationEvents = {0x912641DD, 0x7854, 0x4FD9,
                                             {0xB5, 0x6D, 0xF0, 0x8E, 0x3D, 0xBD, 0xF8, 0xE0}};
// {3228883B-E5DA-485F-AEC6-C4878C85596E}: the segment playback record
inline constexpr const IID& IID_ISegmentPlayback = IID_IQVAnimValuePart;
// {A2C0FA71-E0A3-4D25-98D4-C0DF0DD765A5}: the values of an isosurface key
inline constexpr const IID& IID_IAnimValueCollection = IID_IQVVariantNumArray;

// The segment playback record of a root key and of the key generator:
// 7 set mode, 8 get mode, 9 set trajectory name, 10 get trajectory name,
// 11/12 set/get second factor, 13/14 set/get first factor.
using ISegmentPlayback = IQVAnimValuePart;
// The values of an isosurface key as doubles (7 item, 8 enumerator,
// 9 count, 10 item by reference).
using IAnimValueCollection = IQVVariantNumArray;

// The listener: the editor's callbacks. Each answers a status; a failure
// stops the operation that notified. A key argument is the key's dual
// interface; compare keys through IUnknown.
struct IAnimationEvents : IUnknown {
  virtual HRESULT OnDurationChanged(int32_t duration) = 0;          // 3
  virtual HRESULT OnCurrentTimeChanged(int32_t time) = 0;           // 4
  virtual HRESULT OnFrameRateChanged(int32_t rate) = 0;             // 5
  virtual HRESULT OnKeyAdded(IUnknown* key) = 0;                    // 6
  virtual HRESULT OnKeyDeleted(IUnknown* key) = 0;                  // 7
  virtual HRESULT OnKeyChanged(IUnknown* key) = 0;                  // 8
  virtual HRESULT OnKeysLinked(IUnknown* first, IUnknown* second) = 0;    // 9
  virtual HRESULT OnKeysUnlinked(IUnknown* first, IUnknown* second) = 0;  // 10
  virtual HRESULT OnViewKeysLockedChanged(VARIANT_BOOL locked) = 0;      // 11
};

// Common to every key.
struct IAnimControlPoint : IDispatch {
  // 7, 8: the linked neighbour before / after (null at a chain end).
  virtual HRESULT GetPrevious(IAnimControlPoint** key) = 0;
  virtual HRESULT GetNext(IAnimControlPoint** key) = 0;
  // 9: moves by `delta` ms snapped to `step`; S_FALSE for the first root key.
  virtual HRESULT Move(LONG delta, LONG step) = 0;
  virtual HRESULT Commit() = 0;                        // 10
  virtual HRESULT GetTime(LONG* time) = 0;             // 11
  virtual HRESULT GetCanDelete(VARIANT_BOOL* can) = 0;  // 12
  // 13: E_FAIL when the kind forbids the deletion.
  virtual HRESULT Delete() = 0;
};

struct IAnimRootCP : IAnimControlPoint {
  // 14: a change reports every plot key as changed.
  virtual HRESULT PutSegmentMode(LONG mode) = 0;
  virtual HRESULT GetSegmentMode(LONG* mode) = 0;  // 15
};

struct IAnimModelCP : IAnimControlPoint {};

struct IAnimResultsCP : IAnimControlPoint {
  // 14: kept relative to the project folder when it lies in it.
  virtual HRESULT PutResultsFile(BSTR path) = 0;
  // 15: the full (writable) path.
  virtual HRESULT GetResultsFile(BSTR* path) = 0;
};

struct IAnimComponentCP : IAnimControlPoint {
  virtual HRESULT PutComponentName(BSTR name) = 0;   // 14
  virtual HRESULT GetComponentName(BSTR* name) = 0;  // 15
  // 16: spin, spin direction and spin speed.
  virtual HRESULT GetSpin(VARIANT_BOOL* spin, VARIANT_BOOL* direction, double* speed) = 0;
  // 17: a spinning key of a component the player knows gets its axis.
  virtual HRESULT SetSpin(VARIANT_BOOL spin, VARIANT_BOOL direction, double speed) = 0;
};

// Common to the five plot keys.
struct IAnimPlotCP : IAnimControlPoint {
  virtual HRESULT GetPlotKind(LONG* kind) = 0;   // 14
  virtual HRESULT GetPlotName(BSTR* name) = 0;   // 15
  virtual HRESULT PutVisible(VARIANT_BOOL visible) = 0;  // 16
  // 17, 19: succeed and write nothing for a null output.
  virtual HRESULT GetVisible(VARIANT_BOOL* visible) = 0;
  virtual HRESULT PutAnimated(VARIANT_BOOL animated) = 0;  // 18
  virtual HRESULT GetAnimated(VARIANT_BOOL* animated) = 0;  // 19
  virtual HRESULT GetInResultsSegment(VARIANT_BOOL* in) = 0;  // 20
};

struct IAnimMeshCP : IAnimPlotCP {};
struct IAnimSurfacePlotCP : IAnimPlotCP {};

struct IAnimSectionPlotCP : IAnimPlotCP {
  virtual HRESULT PutPosition(double value) = 0;     // 21
  virtual HRESULT GetPosition(double* value) = 0;    // 22
  virtual HRESULT PutLowerBound(double value) = 0;   // 23
  virtual HRESULT GetLowerBound(double* value) = 0;  // 24
  virtual HRESULT PutUpperBound(double value) = 0;   // 25
  virtual HRESULT GetUpperBound(double* value) = 0;  // 26
  // 27: the plot's position range (0, 0 when the plot cannot be reached).
  virtual HRESULT GetRange(double* lower, double* upper) = 0;
};

// Every call works on the bound feature's current parameter.
struct IAnimIsosurfaceCP : IAnimPlotCP {
  // 21: the client collection's items 1 to count (at most 16) as values.
  virtual HRESULT PutValues(IUnknown* values) = 0;
  virtual HRESULT GetValues(IAnimValueCollection** values) = 0;  // 22
  virtual HRESULT PutSweepStart(double value) = 0;               // 23
  // 24, 26: the output is untouched when the parameter has no entry.
  virtual HRESULT GetSweepStart(double* value) = 0;
  virtual HRESULT PutSweepEnd(double value) = 0;   // 25
  virtual HRESULT GetSweepEnd(double* value) = 0;  // 26
  // 27: the feature's range of the parameter and the document's third value.
  virtual HRESULT GetParameterRange(double* minimum, double* maximum, double* third) = 0;
};

struct IAnimFlowTrajCP : IAnimPlotCP {
  virtual HRESULT PutValue(double value) = 0;   // 21
  virtual HRESULT GetValue(double* value) = 0;  // 22
};

// The animation's main interface; slots 7 to 28 are the common feature
// accessors (IQVPostPlot).
struct IAnimation : IQVPostPlot {
  // 29: the old listener is released; the argument is asked for
  // IAnimationEvents (null clears) and the query's result answered.
  virtual HRESULT SetListener(IUnknown* listener) = 0;
  virtual HRESULT PutOutputKind(LONG kind) = 0;       // 30
  virtual HRESULT GetOutputKind(LONG* kind) = 0;      // 31
  virtual HRESULT GetDuration(LONG* duration) = 0;    // 32
  virtual HRESULT PutCurrentTime(LONG time) = 0;      // 33
  virtual HRESULT GetCurrentTime(LONG* time) = 0;     // 34
  virtual HRESULT PutFrameRate(LONG rate) = 0;        // 35
  virtual HRESULT GetFrameRate(LONG* rate) = 0;       // 36
  virtual HRESULT PutViewKeysLocked(VARIANT_BOOL locked) = 0;   // 37
  virtual HRESULT GetViewKeysLocked(VARIANT_BOOL* locked) = 0;  // 38
  // 39 to 43: a new collection of a row's keys in time order; 41 and 43
  // give null (and S_OK) for a name without a row.
  virtual HRESULT GetRootKeys(IPostItemCollection** keys) = 0;
  virtual HRESULT GetViewKeys(IPostItemCollection** keys) = 0;                    // 40
  virtual HRESULT GetComponentKeys(BSTR component, IPostItemCollection** keys) = 0;  // 41
  virtual HRESULT GetResultsKeys(IPostItemCollection** keys) = 0;                 // 42
  virtual HRESULT GetPlotKeys(BSTR plot, IPostItemCollection** keys) = 0;         // 43
  // 44 to 48: `newSpan` in/out; S_FALSE when nothing was added.
  virtual HRESULT AddRootKey(LONG time, VARIANT_BOOL* newSpan) = 0;
  virtual HRESULT AddViewKey(LONG time, VARIANT_BOOL* newSpan) = 0;                   // 45
  virtual HRESULT AddComponentKey(LONG time, BSTR component, VARIANT_BOOL* newSpan) = 0;  // 46
  virtual HRESULT AddResultsKey(LONG time, VARIANT_BOOL* newSpan) = 0;                // 47
  virtual HRESULT AddPlotKey(LONG time, BSTR plot, VARIANT_BOOL* newSpan) = 0;        // 48
  // 49 to 51: reserved; succeed and do nothing.
  virtual HRESULT Reserved49(LONG a, LONG b, LONG c) = 0;
  virtual HRESULT Reserved50(LONG a, LONG b, LONG c) = 0;
  virtual HRESULT Reserved51(LONG a, LONG b) = 0;
  // 52: Delete on each key in order (their results ignored).
  virtual HRESULT DeleteKeys(LONG count, IAnimControlPoint** keys) = 0;
  // 53: Move on each key, then Commit on each.
  virtual HRESULT MoveKeys(LONG count, IAnimControlPoint** keys, LONG delta, LONG step) = 0;
  virtual HRESULT Reserved54(LONG a) = 0;  // 54
  virtual HRESULT Reserved55(LONG a) = 0;  // 55
  // 56 to 63: forwarded to the document's animation player.
  virtual HRESULT Play(VARIANT_BOOL record) = 0;  // 56
  virtual HRESULT Stop() = 0;                     // 57
  virtual HRESULT Pause() = 0;                    // 58
  // 59 to 61 and 63 leave the output untouched without a document or player.
  virtual HRESULT IsPlaying(VARIANT_BOOL* playing) = 0;      // 59
  virtual HRESULT IsPaused(VARIANT_BOOL* paused) = 0;        // 60
  virtual HRESULT IsRecording(VARIANT_BOOL* recording) = 0;  // 61
  virtual HRESULT PutLoop(VARIANT_BOOL loop) = 0;            // 62
  virtual HRESULT GetLoop(VARIANT_BOOL* loop) = 0;           // 63
  virtual HRESULT PutAviFile(BSTR path) = 0;                 // 64
  virtual HRESULT GetAviFile(BSTR* path) = 0;                // 65
  virtual HRESULT PutCompressAvi(VARIANT_BOOL compress) = 0;   // 66
  virtual HRESULT GetCompressAvi(VARIANT_BOOL* compress) = 0;  // 67
  virtual HRESULT PutFramesFolder(BSTR path) = 0;            // 68
  virtual HRESULT GetFramesFolder(BSTR* path) = 0;           // 69
  virtual HRESULT PutFrameName(BSTR name) = 0;               // 70
  virtual HRESULT GetFrameName(BSTR* name) = 0;              // 71
  // 72: a new key generator (IAnimKeyGenerator).
  virtual HRESULT KeyGenerator(IUnknown** generator) = 0;
  // 73: the player's number of the component, -1 when it has none;
  // E_INVALIDARG without a name or output, E_FAIL without a document or player.
  virtual HRESULT ComponentNumber(BSTR component, LONG* number) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IAnimationEvents> = IID_IAnimationEvents;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimControlPoint> = IID_IAnimControlPoint;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimRootCP> = IID_IAnimRootCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimModelCP> = IID_IAnimModelCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimResultsCP> = IID_IAnimResultsCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimComponentCP> = IID_IAnimComponentCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimPlotCP> = IID_IAnimPlotCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimMeshCP> = IID_IAnimMeshCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimSurfacePlotCP> = IID_IAnimSurfacePlotCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimSectionPlotCP> = IID_IAnimSectionPlotCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimIsosurfaceCP> = IID_IAnimIsosurfaceCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimFlowTrajCP> = IID_IAnimFlowTrajCP;
template <>
inline constexpr const IID& qv::InterfaceId<IAnimation> = IID_IAnimation;

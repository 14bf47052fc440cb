// IAnimKeyGenerator: the key generator an animation hands out
// (IAnimation::KeyGenerator). Its properties describe one span of an
// animation: its length, a rotation of the view about a model axis, a
// sequence of results files spread over it; Apply writes that span into an
// animation. A dual interface of the post type library; slot numbers are
// the DISPIDs. The generator's second interface is the segment playback
// record (ISegmentPlayback) copied into the span's first root key.
//
// Setters answer S_OK, or E_INVALIDARG with nothing stored when the value
// is out of the range given beside them; getters answer E_POINTER for a
// null out pointer. Booleans are kept with all 16 bits and tested for
// nonzero.
#pragma once

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

struct IAnimation;

// {9752FB84-B6A1-4552-84D1-EBF29E3844BF}
inline constexpr IID IID_IAnimKeyGenerator = {0x9752FB84, 0xB6A1, 0x4552,
                                              {0x84, 0xD1, 0xEB, 0xF2, 0x9E, 0x38, 0x44, 0xBF}};

struct IAnimKeyGenerator : IDispatch {
  // 7: writes the span into `animation`: E_POINTER without one; S_FALSE
  // when the animation has no root key where the span starts.
  virtual HRESULT Apply(IAnimation* animation) = 0;
  virtual HRESULT SetReplace(VARIANT_BOOL replace) = 0;     // 8: nonzero replaces every key
  virtual HRESULT GetReplace(VARIANT_BOOL* replace) = 0;    // 9
  virtual HRESULT SetDuration(LONG duration) = 0;           // 10: >= 0 (ms)
  virtual HRESULT GetDuration(LONG* duration) = 0;          // 11
  virtual HRESULT SetRotate(VARIANT_BOOL rotate) = 0;       // 12
  virtual HRESULT GetRotate(VARIANT_BOOL* rotate) = 0;      // 13
  virtual HRESULT SetAxis(LONG axis) = 0;                   // 14: 0 x, 1 y, 2 z
  virtual HRESULT GetAxis(LONG* axis) = 0;                  // 15
  virtual HRESULT SetTurns(double turns) = 0;               // 16: >= 1.0
  virtual HRESULT GetTurns(double* turns) = 0;              // 17
  virtual HRESULT SetDirection(VARIANT_BOOL positive) = 0;  // 18
  virtual HRESULT GetDirection(VARIANT_BOOL* positive) = 0; // 19
  virtual HRESULT SetRotationStart(LONG start) = 0;         // 20: 0 <= start < duration
  virtual HRESULT GetRotationStart(LONG* start) = 0;        // 21
  virtual HRESULT SetResults(LONG results) = 0;             // 22: 1 makes results keys
  virtual HRESULT GetResults(LONG* results) = 0;            // 23
  virtual HRESULT SetSpacing(LONG spacing) = 0;             // 24: 0 to 2 (0 evenly)
  virtual HRESULT GetSpacing(LONG* spacing) = 0;            // 25
  virtual HRESULT SetSpacingValue(LONG value) = 0;          // 26: 0 to 2 (0 time, else iteration)
  virtual HRESULT GetSpacingValue(LONG* value) = 0;         // 27
  virtual HRESULT SetFirstResult(LONG index) = 0;           // 28
  virtual HRESULT GetFirstResult(LONG* index) = 0;          // 29
  virtual HRESULT SetLastResult(LONG index) = 0;            // 30
  virtual HRESULT GetLastResult(LONG* index) = 0;           // 31
};

template <>
inline constexpr const IID& qv::InterfaceId<IAnimKeyGenerator> = IID_IAnimKeyGenerator;

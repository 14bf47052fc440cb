// The key generator of an animation: a small automation object
// (IAnimKeyGenerator, then the segment playback record's ISegmentPlayback)
// whose Apply writes one span into an animation through IAnimation's add
// operations: the span's root keys, the view keys of a rotation about the
// centre of the model box, and results keys spread over the span. It keeps
// no reference to any animation; Apply may be called on any number of them.
//
// The arithmetic of the span is in free functions so that it can be
// checked without an animation.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/unknwn.h"
#include "post/export/AnimControlPoints.h"
#include "post/plots/post_automation.h"
#include "postapi/IAnimKeyGenerator.h"

class CAnimationPlot;
class CAnimModelCP;

// A new key generator for `animation` (which it does not keep) queried for
// IAnimKeyGenerator into *generator: E_POINTER for a null `generator`,
// E_OUTOFMEMORY when it cannot be made.
HRESULT CreateAnimKeyGenerator(CAnimationPlot* animation, IUnknown** generator);

// --- the span's arithmetic ---

// The number of rotation steps of at most 120 degrees for `turns` full
// turns: 1.0 gives 3, 1.5 gives 5, 2.0 gives 6.
int32_t RotationStepCount(double turns);
// The times (from the span's start) of the k + 1 view keys of a rotation
// starting at `start` and ending at `duration`.
std::vector<int32_t> RotationKeyTimes(int32_t duration, int32_t start, int32_t steps);
// The rotation applied from one view key to the next: the transpose of
// the row-major rotation by degrees / steps about axis 0, 1 or 2 (x, y,
// z), in the positive sense when `positive`.
void RotationStepMatrix(int32_t axis, bool positive, double turns, int32_t steps, double s[9]);

// One results file of the project's list: its physical time and iteration.
struct SResultsFileEntry {
  double time = 0.0;
  int32_t iteration = 0;
};

// The order in which the files first..last are spread (first towards
// last, in either direction).
std::vector<int32_t> ResultsFileOrder(int32_t first, int32_t last);
// The fractions of the span at which the files of `order` start: i/(n-1)
// when `spacing` is 0, else by the files' physical times (`spacingValue`
// 0) or iterations (otherwise) relative to the first and last file. A
// single file gives 0.
std::vector<double> ResultsFractions(const std::vector<SResultsFileEntry>& files,
                                     const std::vector<int32_t>& order, int32_t spacing, int32_t spacingValue);
// The time (from the span's start) of the results key at fraction `f` of n
// files: floor(duration (n - 1) f / n + 0.5).
int32_t ResultsKeyTime(int32_t duration, int32_t n, double f);

// The generator object: its properties (with the defaults of a new one)
// and Apply. Made by CreateAnimKeyGenerator only.
class CAnimKeyGenerator : public CPostDispatch<IAnimKeyGenerator>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IAnimKeyGenerator, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_ISegmentPlayback, PostPart::Other},
  };
  // A final object with one reference (module object count raised).
  static CAnimKeyGenerator* Create();
  ~CAnimKeyGenerator() override = default;
  IUnknown* OtherPartPointer(PostPart part);

  HRESULT Apply(IAnimation* animation) override;
  HRESULT SetReplace(VARIANT_BOOL value) override;
  HRESULT GetReplace(VARIANT_BOOL* value) override;
  HRESULT SetDuration(LONG value) override;
  HRESULT GetDuration(LONG* value) override;
  HRESULT SetRotate(VARIANT_BOOL value) override;
  HRESULT GetRotate(VARIANT_BOOL* value) override;
  HRESULT SetAxis(LONG value) override;
  HRESULT GetAxis(LONG* value) override;
  HRESULT SetTurns(double value) override;
  HRESULT GetTurns(double* value) override;
  HRESULT SetDirection(VARIANT_BOOL value) override;
  HRESULT GetDirection(VARIANT_BOOL* value) override;
  HRESULT SetRotationStart(LONG value) override;
  HRESULT GetRotationStart(LONG* value) override;
  HRESULT SetResults(LONG value) override;
  HRESULT GetResults(LONG* value) override;
  HRESULT SetSpacing(LONG value) override;
  HRESULT GetSpacing(LONG* value) override;
  HRESULT SetSpacingValue(LONG value) override;
  HRESULT GetSpacingValue(LONG* value) override;
  HRESULT SetFirstResult(LONG value) override;
  HRESULT GetFirstResult(LONG* value) override;
  HRESULT SetLastResult(LONG value) override;
  HRESULT GetLastResult(LONG* value) override;

  // Fields in order, with their defaults.
  CSegmentPlayback playback;  // copied into the span's first root key (not its first factor)
  int16_t replace = 0;
  int32_t duration = 10000;
  int16_t rotate = 0;
  int32_t axis = 1;
  double turns = 1.0;
  int16_t direction = 1;
  int32_t rotationStart = 0;
  int32_t results = 0;
  int32_t spacing = 0;
  int32_t spacingValue = 0;
  int32_t firstResult = 0;
  int32_t lastResult = 0;

 protected:
  CAnimKeyGenerator();

 private:
  // The span's start: everything removed (replace) or the last root key.
  int32_t StartSpan(CAnimationPlot* animation, IAnimation* automation);
  void AddRotationKeys(CAnimationPlot* animation, int32_t b);
  void AddResultsKeys(CAnimationPlot* animation, IAnimation* automation, int32_t b);
};

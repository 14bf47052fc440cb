// The nine kinds of animation key. Root keys make the timeline (one chain
// from 0 to the duration) and carry each span's playback record; view
// keys the host view's orientation, translation and scale; results keys
// a results file to load; component keys a host component's transform or
// its spin; the five plot keys (through CAnimPlotCP) whether a plot is
// shown and animated, and the plot's own animated value: a section's
// position, an isosurface sweep, a trajectory's value.
//
// Every record starts with 302 and ends with the base record (302, time);
// readers skip the 302s. Flags are int32 holding the 16-bit automation
// Boolean when set through automation; readers test nonzero.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/framework/collections.h"
#include "post/export/CAnimControlPoint.h"
#include "post/export/CProjectFilePath.h"
#include "post/plots/CAnimValuePart.h"
#include "post/plots/stored_records.h"

class CQVPostViewSettings;
struct IHostComponent;

// The segment playback record of a root key (mode, first and second
// factor, trajectory name) and its automation part ISegmentPlayback.
using CSegmentPlayback = CAnimValuePart;

// The timeline's keys.
class CAnimRootCP final : public TAnimKey<CAnimControlPoint, IAnimRootCP> {
 public:
  CAnimRootCP();
  ~CAnimRootCP() override;

  // 302; segment mode; the playback record; base record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimRootCP"; }
  // Every stored field of `other` (owner and time included), no notice.
  void CopyFields(const CAnimRootCP& other);
  int CopyFrom(const CAnimControlPoint& other) override;
  // False for the first and the last key of the chain.
  bool CanDelete() const override;
  // Keeps the chain whole: the previous key is linked to the next one.
  HRESULT DeleteKey() override;

  // --- IAnimRootCP ---
  HRESULT PutSegmentMode(LONG mode) override;  // 14
  HRESULT GetSegmentMode(LONG* mode) override;  // 15

  // Fields after the base.
  CSegmentPlayback playback;
  // 1: the span that starts here is a results span.
  int32_t segmentMode = 0;

 protected:
  // ISegmentPlayback is the playback record's part.
  IUnknown* OtherInterface(REFIID iid) override;
};

// The host view: rotation, scale, translation and the view's own
// translation vector.
class CAnimModelCP final : public TAnimKey<CAnimControlPoint, IAnimModelCP> {
 public:
  CAnimModelCP();
  // 302; 9 rotation values; translation; second vector; scale; base record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimModelCP"; }
  // Every stored field of `other` (owner and time included), no notice.
  void CopyFields(const CAnimModelCP& other);
  int CopyFrom(const CAnimControlPoint& other) override;
  // From the player's host view when there is a player, else the
  // document's model view; nothing without either.
  void CaptureView();

  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  double scale = 1.0;
  std::array<double, 3> translation{};
  std::array<double, 3> secondVector{};
};

// A results file to load at the key's time.
class CAnimResultsCP final : public TAnimKey<CAnimControlPoint, IAnimResultsCP> {
 public:
  CAnimResultsCP();
  // 302; the stored path; base record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimResultsCP"; }
  // Every stored field of `other` (owner and time included), no notice.
  void CopyFields(const CAnimResultsCP& other);
  int CopyFrom(const CAnimControlPoint& other) override;

  // --- IAnimResultsCP ---
  HRESULT PutResultsFile(BSTR path) override;   // 14
  HRESULT GetResultsFile(BSTR* path) override;  // 15

  CProjectFilePath resultsFile;  // mode 0 (a file)
};

// A host component's placement, or its spin over the span.
class CAnimComponentCP final : public TAnimKey<CAnimControlPoint, IAnimComponentCP> {
 public:
  CAnimComponentCP();
  // 302; name; rotation; translation; spin; spin direction; spin speed;
  // spin axis; base record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimComponentCP"; }
  // Every stored field of `other` (owner and time included), no notice.
  void CopyFields(const CAnimComponentCP& other);
  int CopyFrom(const CAnimControlPoint& other) override;
  // The component's transform: 9 rotation values, then 3 translation.
  void CaptureTransform(IHostComponent* component);

  // --- IAnimComponentCP ---
  HRESULT PutComponentName(BSTR name) override;   // 14
  HRESULT GetComponentName(BSTR* name) override;  // 15
  HRESULT GetSpin(VARIANT_BOOL* spin, VARIANT_BOOL* direction, double* speed) override;  // 16
  HRESULT SetSpin(VARIANT_BOOL spin, VARIANT_BOOL direction, double speed) override;     // 17

  std::wstring componentName;
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> translation{};
  int32_t spin = 0;
  int32_t spinDirection = 0;  // 0 turns the opposite way
  double spinSpeed = 1.0;
  std::array<double, 3> spinAxis{};
};

// The plot keys' shared part.
class CAnimPlotCP : public CAnimControlPoint {
 public:
  // --- after the base's operations, in slot order ---
  virtual int32_t PlotKind() const { return plotKind; }
  virtual const std::wstring& PlotName() const { return plotName; }
  virtual void SetVisible(int32_t value) { visible = value; }
  virtual int32_t GetVisibleFlag() const { return visible; }
  virtual void SetAnimated(int32_t value) { animated = value; }
  virtual int32_t GetAnimatedFlag() const { return animated; }
  // True when the key's span overlaps a root span in results mode (a
  // span that ends at the key does not count).
  virtual bool InResultsSegment() const;

  // The plot record: 302; kind; name; Visible; Animated; base record.
  void SerializePlot(CArchive& ar);
  // Kind, name, Visible, Animated, owner and time of `other`.
  void CopyPlotFields(const CAnimPlotCP& other);

  int32_t plotKind = -1;
  std::wstring plotName;
  int32_t visible = 1;
  int32_t animated = 1;

 protected:
  CAnimPlotCP() = default;
};

// IAnimPlotCP's slots 14 to 20 over CAnimPlotCP, for the plot kinds.
template <class I>
class TAnimPlotKey : public TAnimKey<CAnimPlotCP, I> {
 public:
  HRESULT GetPlotKind(LONG* kind) override;                   // 14
  HRESULT GetPlotName(BSTR* name) override;                   // 15
  HRESULT PutVisible(VARIANT_BOOL value) override;            // 16
  HRESULT GetVisible(VARIANT_BOOL* value) override;           // 17
  HRESULT PutAnimated(VARIANT_BOOL value) override;           // 18
  HRESULT GetAnimated(VARIANT_BOOL* value) override;          // 19
  HRESULT GetInResultsSegment(VARIANT_BOOL* in) override;     // 20

 protected:
  IUnknown* OtherInterface(REFIID iid) override;
};

// The "Mesh" feature's key (Animated 0 at construction).
class CAnimMeshCP final : public TAnimPlotKey<IAnimMeshCP> {
 public:
  CAnimMeshCP();
  // 302, then the plot record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimMeshCP"; }
  int CopyFrom(const CAnimControlPoint& other) override;
};

// A surface plot's key (Animated 0 at construction).
class CAnimSurfacePlotCP final : public TAnimPlotKey<IAnimSurfacePlotCP> {
 public:
  CAnimSurfacePlotCP();
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimSurfacePlotCP"; }
  int CopyFrom(const CAnimControlPoint& other) override;
};

// The mesh and surface keys' one copy routine (no own fields).
int CopyPlainPlotKey(CAnimPlotCP& to, const CAnimControlPoint& from);

// A cut plot's or 3D profile's key: the plane position and its bounds.
class CAnimSectionPlotCP final : public TAnimPlotKey<IAnimSectionPlotCP> {
 public:
  CAnimSectionPlotCP();
  // 302; position; lower; upper; plot record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimSectionPlotCP"; }
  // Every stored field of `other` (owner and time included), no notice.
  void CopyFields(const CAnimSectionPlotCP& other);
  int CopyFrom(const CAnimControlPoint& other) override;
  // The plot's position range through the document's feature object;
  // 1 with both 0 when the plot cannot be reached, else that call's result.
  HRESULT RangeOfPlot(double* lower, double* upper);

  // --- IAnimSectionPlotCP ---
  HRESULT PutPosition(double value) override;     // 21
  HRESULT GetPosition(double* value) override;    // 22
  HRESULT PutLowerBound(double value) override;   // 23
  HRESULT GetLowerBound(double* value) override;  // 24
  HRESULT PutUpperBound(double value) override;   // 25
  HRESULT GetUpperBound(double* value) override;  // 26
  HRESULT GetRange(double* lower, double* upper) override;  // 27

  double position = 0.0;
  double lowerBound = 0.0;
  double upperBound = 0.0;
};

// The "Isosurfaces" feature's key: per parameter a value set and the
// sweep's start and end.
class CAnimIsosurfaceCP final : public TAnimPlotKey<IAnimIsosurfaceCP> {
 public:
  CAnimIsosurfaceCP();
  // 302; value sets; sweep starts; sweep ends (map form); plot record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimIsosurfaceCP"; }
  // Every stored field of `other` (owner and time included), no notice.
  void CopyFields(const CAnimIsosurfaceCP& other);
  int CopyFrom(const CAnimControlPoint& other) override;
  // Binds the key to the view's isosurfaces feature and fills the
  // missing entries of its current parameter from it.
  void AttachPlot(CQVPostViewSettings* feature);
  // The value at t for a key that starts a span: the sweep when Animated,
  // else the first value of the set. A span of length 0 gives the
  // sweep's start.
  double ValueAt(int32_t t) const;
  // The bound feature's current parameter (empty when unbound).
  std::wstring CurrentParameter() const;

  // --- IAnimIsosurfaceCP ---
  HRESULT PutValues(IUnknown* values) override;                       // 21
  HRESULT GetValues(IAnimValueCollection** values) override;          // 22
  HRESULT PutSweepStart(double value) override;                       // 23
  HRESULT GetSweepStart(double* value) override;                      // 24
  HRESULT PutSweepEnd(double value) override;                         // 25
  HRESULT GetSweepEnd(double* value) override;                        // 26
  HRESULT GetParameterRange(double* minimum, double* maximum, double* third) override;  // 27

  CQVPostViewSettings* feature = nullptr;  // not stored, not copied
  CMap<std::wstring, TIsosurfaceData> valueSets;
  CMap<std::wstring, double> sweepStarts;
  CMap<std::wstring, double> sweepEnds;
};

// A flow trajectory's or a particle-study trajectory's key.
class CAnimFlowTrajCP final : public TAnimPlotKey<IAnimFlowTrajCP> {
 public:
  CAnimFlowTrajCP();
  // 302; value; plot record.
  void Serialize(CArchive& ar) override;
  CAnimControlPoint* Clone() const override;
  const char* GetClassName() const override { return "CAnimFlowTrajCP"; }
  // Every stored field of `other` (owner and time included), no notice.
  void CopyFields(const CAnimFlowTrajCP& other);
  int CopyFrom(const CAnimControlPoint& other) override;

  HRESULT PutValue(double value) override;   // 21
  HRESULT GetValue(double* value) override;  // 22

  double value = 0.0;
};

// An empty plot key for reading a row of that plot kind (0, 9 section;
// 1 surface; 4, 13 trajectory; 7 isosurfaces; 10 mesh), null for any
// other; no reference is taken for the caller.
CAnimControlPoint* CreatePlotControlPoint(int32_t kind);

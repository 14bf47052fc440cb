// CMarkerSlider: a trackbar that carries movable value markers (the
// isosurface values of the display palette's isosurface page). The
// markers are positions inside the slider's range (doubles); the slider
// asks its owner for labels, the range and the conversions between
// positions and values, and reports every marker the user adds, moves or
// removes through the owner's operations (IMarkerSliderOwner, in slot
// order). Headless, the user's gestures are the User* calls; a click on a
// marker opens the value prompt with the marker's label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class CDoc;
class CMarkerSlider;

struct IMarkerSliderOwner {
  virtual ~IMarkerSliderOwner() = default;
  virtual BOOL ParseValue(CMarkerSlider* slider, const std::wstring& text, double* value) = 0;         // 0
  virtual int32_t FormatValue(CMarkerSlider* slider, double value, std::wstring* text) = 0;             // 1
  virtual std::wstring GetMarkerLabel(CMarkerSlider* slider, double position, int32_t option, int32_t prefix,
                                      int32_t index) = 0;                                               // 2
  virtual double GetMaximum(CMarkerSlider* slider) = 0;                                                 // 3
  virtual double GetMinimum(CMarkerSlider* slider) = 0;                                                 // 4
  virtual double PositionToValue(CMarkerSlider* slider, double position) = 0;                          // 5
  virtual double ValueToPosition(CMarkerSlider* slider, double value) = 0;                             // 6
  virtual void OnMarkerRemoved(CMarkerSlider* slider, int32_t index) = 0;                               // 7
  virtual void OnMarkerMoved(CMarkerSlider* slider, double position, int32_t* index) = 0;               // 8
  virtual void Reserved(CMarkerSlider* slider) = 0;                                                     // 9
  virtual double ConvertValue(CMarkerSlider* slider, double value) = 0;                                 // 10
  virtual void OnSliderChanged(CMarkerSlider* slider) = 0;                                              // 11
};

class CMarkerSlider : public qv::ui::CTrackbar {
 public:
  CMarkerSlider(int32_t id, const RECT& position);

  // The range of marker positions; the trackbar's own range follows it.
  void SetRange(double minimum, double maximum);
  double RangeMinimum() const { return m_minimum; }
  double RangeMaximum() const { return m_maximum; }
  void ClearMarkers();
  // Adds a marker at `position` when it lies in the range (within
  // FLT_EPSILON) and the limit allows one more; false otherwise.
  bool AddMarker(double position);
  const std::vector<double>& Markers() const { return m_markers; }

  // --- the user ---
  // A new marker at `position`: reported with index -1 (the owner gives
  // it its index), then the slider's change. False when refused.
  bool UserAddMarker(double position);
  // Marker `index` dragged to `position`.
  bool UserMoveMarker(int32_t index, double position);
  // Marker `index` dragged off the slider.
  bool UserRemoveMarker(int32_t index);
  // A click on marker `index`: the value prompt with its label; on OK the
  // entered value's position becomes the marker's. False when cancelled.
  bool UserEditMarker(int32_t index);

  IMarkerSliderOwner* m_owner = nullptr;
  CDoc* m_doc = nullptr;
  int32_t m_maxMarkers = 16;
  int32_t m_option = 1;  // the by-project flag of the labels

 private:
  bool InRange(double position) const;
  void Changed();

  double m_minimum = 0.0;
  double m_maximum = 100.0;
  std::vector<double> m_markers;
};

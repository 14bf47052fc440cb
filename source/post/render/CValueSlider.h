// CValueSlider: a trackbar that carries any number of value markers in
// place of its one thumb. It draws itself whole (channel, ticks, end
// labels, markers with their labels, optional coloured bands between the
// markers) into a memory bitmap that is copied to the control's picture.
// A click on the track adds a marker, a drag moves one, a drag off the
// control removes one (never below the minimum count), a right click on a
// marker edits its value in the value dialog and one between markers
// recolours that band. Every change goes to the owner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class CValueSlider;

// The owner of a slider: formats its texts, converts values and hears of
// every change.
class IValueSliderOwner {
 public:
  virtual ~IValueSliderOwner() = default;
  virtual std::wstring FormatText(CValueSlider* control, double value, int withName, int withUnit,
                                  int32_t ownerIndex) = 0;
  virtual double GetEditBound2(CValueSlider* control) = 0;
  virtual double GetEditBound1(CValueSlider* control) = 0;
  virtual double ToDisplay(CValueSlider* control, double value) = 0;
  virtual double FromDisplay(CValueSlider* control, double value) = 0;
  virtual void MarkerRemoved(CValueSlider* control, int32_t position, int32_t ownerIndex) = 0;
  // Before a marker is inserted and after its value changed.
  virtual void MarkerSet(CValueSlider* control, double value, int32_t* ownerIndex) = 0;
  virtual void Changed() = 0;
  // The value a marker takes for `value`.
  virtual double Snap(double value) = 0;
  virtual void ActionEnded(CValueSlider* control) = 0;
};

class CValueMarker {
 public:
  virtual ~CValueMarker() = default;
  double value = -1.0;
  RECT upper{};  // the body: x - 6 to x + 6, thumb top to channel bottom
  RECT right{};  // x to x + 6, channel bottom to thumb bottom
  RECT left{};   // x - 6 to x, channel bottom to thumb bottom
  int32_t ownerIndex = -1;
  int32_t x = 0;
  bool Hit(int px, int py) const;
};

class CValueSlider : public qv::ui::CTrackbar {
 public:
  static constexpr double kRangeSlack = 1.1920928955078125e-7;
  static constexpr UINT kHoverTimer = 2;
  static constexpr UINT kHoverInterval = 1000;

  CValueSlider(int32_t id, const RECT& position);
  ~CValueSlider() override;

  bool SetRange(double minimum, double maximum);
  double GetMinimum() const { return m_minimum; }
  double GetMaximum() const { return m_maximum; }
  bool AddMarker(double value, int32_t ownerIndex);
  // Sorted insertion; the owner hears MarkerSet and Changed. The position.
  int32_t InsertMarker(CValueMarker* marker);
  void RemoveMarker(CValueMarker* marker);
  void RemoveAll();
  int32_t GetValues(std::vector<double>* values) const;
  void Layout();

  virtual std::wstring FormatMarkerText(double value, int withName, int withUnit, int32_t ownerIndex);

  // Pixel <-> value over the track, both with the range width max - min + 1.
  int32_t ValueToX(double value) const;
  double XToValue(int32_t x) const;

  const std::vector<CValueMarker*>& Markers() const { return m_markers; }
  const RECT& Track() const { return m_track; }
  const RECT& Channel() const { return m_channel; }
  int32_t TickStep() const { return m_tickStep; }
  // The x of every tick the painting draws.
  std::vector<int32_t> TickPositions() const;
  const std::wstring& TipText() const { return m_tipText; }
  bool TipShown() const { return m_tipShown; }
  bool DeleteCursorShown() const { return m_deleteCursor; }

  std::vector<COLORREF> colours{0xFFFFFF};
  int32_t bandsOn = 0;
  int32_t deleteByDrag = 1;
  int32_t minimumMarkers = 0;
  int32_t ownerTag = 0;
  IValueSliderOwner* owner = nullptr;
  int32_t maximumMarkers = 1;

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnPaint(HDC dc) override;

 private:
  void PlaceMarker(CValueMarker* marker, double value);
  // Within the columns of `columns` and the rows of the thumb.
  bool OverTrack(int x, int y, const RECT& columns) const;
  CValueMarker* MarkerAt(int x, int y) const;
  RECT Column(const CValueMarker* marker) const;
  void ShowTip(const std::wstring& text);
  void HideTip();
  void DrawTick(HDC dc, int32_t x, const std::wstring& label) const;
  void DrawBands(HDC dc) const;
  void OnButtonDown(int x, int y);
  void OnMouseMove(int x, int y);
  void OnButtonUp(int x, int y);
  void OnRightButtonUp(int x, int y);
  void OnHoverTimer();
  int32_t BandAt(double value) const;

  std::vector<CValueMarker*> m_markers;
  CValueMarker* m_newMarker = nullptr;
  CValueMarker* m_dragMarker = nullptr;
  CValueMarker* m_editMarker = nullptr;
  CValueMarker* m_hoverMarker = nullptr;
  RECT m_hoverRect{};
  double m_minimum;
  double m_maximum;
  RECT m_track{};
  RECT m_channel{};
  RECT m_client{};
  RECT m_thumb{};
  int32_t m_tickCount = 0;
  int32_t m_layoutValid = 0;
  int32_t m_tickStep = 1;
  HFONT m_font = nullptr;
  std::wstring m_tipText;
  bool m_tipShown = false;
  bool m_deleteCursor = false;
};

// CLineListWnd: the small custom-drawn window of text lines (some with an
// image of its image list, some drawn as separators) that the model
// view's child control embeds. Here: its data and its state after
// construction; the window itself (a ui/ control) is made by Create.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/ui/controls.h"

// The window's images; it deletes them with itself.
class CLineImageList {
 public:
  CLineImageList() = default;
  ~CLineImageList();
  CLineImageList(const CLineImageList&) = delete;
  CLineImageList& operator=(const CLineImageList&) = delete;
  void Add(HBITMAP image) { m_images.push_back(image); }
  size_t Count() const { return m_images.size(); }
  HBITMAP Image(size_t index) const { return index < m_images.size() ? m_images[index] : nullptr; }

 private:
  std::vector<HBITMAP> m_images;
};

class CLineListWnd {
 public:
  // Centred text (the painting adds single-line and vertical centring).
  static constexpr uint32_t kCentredText = 1;

  CLineListWnd() = default;
  virtual ~CLineListWnd() = default;
  CLineListWnd(const CLineListWnd&) = delete;
  CLineListWnd& operator=(const CLineListWnd&) = delete;

  // The window: none until it is made.
  qv::ui::CControl* Window() const { return m_window.get(); }

  // Members are destroyed in reverse order: the images, the caption, the
  // lines, then the window.
 private:
  std::unique_ptr<qv::ui::CControl> m_window;

 public:
  std::list<std::wstring> lines;
  std::wstring caption;
  CLineImageList images;
  // Layout values of the painting (line height, left margin, sizing-grip
  // flag and one more); 0 until the window lays itself out.
  int32_t layout[4] = {0, 0, 0, 0};
  uint32_t textFormat = kCentredText;
};

// CModelView: the post-processor's object for one host view of a post
// document (its display lists, colour bar, palette sheet and view
// settings). This build holds the view's identity and the state the
// document's view walks read; drawing comes with the rendering layer.
#pragma once

#include <limits>

struct IHostModelView;
class CDoc;

class CModelView {
 public:
  static constexpr double kUnbounded = std::numeric_limits<double>::max();

  CModelView(CDoc* doc, IHostModelView* hostView) : m_doc(doc), m_hostView(hostView) {}
  virtual ~CModelView() = default;
  CModelView(const CModelView&) = delete;
  CModelView& operator=(const CModelView&) = delete;

  CDoc* GetDoc() const { return m_doc; }
  IHostModelView* GetHostView() const { return m_hostView; }

  // Whether the view's display property sheet is open.
  bool IsPalSheetOpen() const { return m_palSheetOpen; }
  // Hides, destroys and forgets the display property sheet.
  void ClosePalSheet() { m_palSheetOpen = false; }

  // The view operations the document's walks call; each acts on display
  // data that the rendering layer builds.
  virtual void UpdateResultsState() {}
  virtual void ReleaseFonts() {}
  virtual void UpdatePalSheet() {}
  virtual void UpdatePalSheetPage() {}
  virtual void RefreshActivePalPage() {}
  virtual void ResetView(int /*mode*/) {}
  virtual void RebuildAll() {}
  virtual void RebuildPlot(const wchar_t* /*name*/) {}

  // The pending-reset mark that ResetViews clears.
  int m_pendingReset = 0;
  // The view's box (x min, x max, y min, y max, z min, z max): unbounded
  // until the document clamps it to the computational domain after a load.
  double m_box[6] = {-kUnbounded, kUnbounded, -kUnbounded, kUnbounded, -kUnbounded, kUnbounded};

 protected:
  bool m_palSheetOpen = false;

 private:
  CDoc* m_doc;
  IHostModelView* m_hostView;
};

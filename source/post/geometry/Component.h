// CComponent: the post document's model geometry base (host bodies and
// faces, tessellation, progress, the OpenGL scene, the model size and the
// computational-domain box). This build holds the values the document
// reads and writes; the geometry operations come with the plot geometry.
#pragma once

#include <cstdint>

#include "post/render/CTess.h"

class CDoc;
class CRefItemEx;

class CComponent {
 public:
  CComponent() = default;
  CComponent(const CComponent&) = delete;
  CComponent& operator=(const CComponent&) = delete;
  virtual ~CComponent() = default;

  // Gives the geometry members their owning document.
  void SetOwner(CDoc* doc) { m_ownerDoc = doc; }
  CDoc* GetOwner() const { return m_ownerDoc; }

  // Recomputes the model size from the host model's bounding box.
  void UpdateModelSize() {}
  // The domain box (the loaded results' while results are loaded, else the
  // document's), its diagonal, and the cell and vector display scales from
  // the basic mesh and the finest refinement level; always 1.
  int ComputeDisplayScales();
  // The results library's progress report: fraction done and a stop request.
  void ProgressCallback(double fraction, int32_t* cancel) {
    m_progressFraction = fraction;
    (void)cancel;
  }
  // Releases the interfaces of loaded-results objects.
  void ReleaseResultsInterfaces() {}
  // Creates the post-controls object.
  void CreatePostControls() {}
  // Nonzero while the progress dialog is shown.
  bool IsProgressShown() const { return false; }
  // The progress dialog's stop request, asked between the steps of a long
  // run, and its position.
  bool IsCancelled() const { return m_cancelRequested != 0; }
  void SetProgressPosition(int32_t position) { m_progressPosition = position; }

  double m_modelSize = 0.0;       // diagonal of the host model's bounding box
  double m_domainBox[6] = {};     // x min, x max, y min, y max, z min, z max
  double m_siblingBox[6] = {};    // copied from a sibling document at creation
  int32_t m_siblingValue = 0;     // copied with it
  float m_boxDiagonal = 0.0f;     // as SetCompDomainProp stores it
  // Display scales (computed when results are loaded).
  float m_modelDiagonal = 0.0f;
  float m_cellSizeScale = 0.0f;
  float m_defaultVectorLength = 0.0f;
  // The last progress fraction reported by the results library.
  double m_progressFraction = 0.0;
  int32_t m_cancelRequested = 0;
  int32_t m_progressPosition = 0;

 private:
  CDoc* m_ownerDoc = nullptr;

  // --- region bodies and the computational domain (ComponentDomain.cpp) ---
 public:
  // Two-dimensional analyses: the bodies trimmed to the slab between the
  // two domain boundaries normal to the 2D axis (1, or 0 when the blocks
  // cannot be made), and for an internal one the two boundary planes
  // appended as sheets (1, or 0 when a sheet cannot be made).
  int32_t TrimBodiesFor2D(CHostBodyList* bodies);
  int32_t AddInternal2DPlanes(CHostBodyList* bodies);
  // Copies of the porous bodies of faces-database item *item (every item
  // when null), cached in the plot-geometry workshop; 1, or 0 on failure.
  int32_t GetPorousBodies(CHostBodyList* bodies, const int32_t* item);
  // The plane's offset range from the domain box's corners; an offset
  // outside it moves to the middle. 1 when it was inside (or did not
  // move), 0 when it moved or there is no reference.
  int32_t CenterPlaneInDomain(CRefItemEx* reference);
  // Keeps every plot, view setting and view inside the domain after a
  // load: 1 when nothing changed, 0 when something was adjusted.
  int32_t ClampPlotsToDomain();
  // The box (x min, x max, ...) clamped to the domain: 1 when it was inside.
  int32_t ClampBoxToDomain(double box[6]);
  // The size of the blocks that trim a 2D analysis: 5 x the diagonal of
  // the union of the domain and model boxes.
  double DomainBlockSize();

  // The plot-geometry workshop of the document.
  CTess m_tess;
  // The model box (x min, x max, ...) that the block size takes with the domain.
  double m_plotModelBox[6] = {};
};

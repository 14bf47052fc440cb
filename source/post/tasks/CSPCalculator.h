// CSPCalculator: the evaluation of a surface-parameters (kind 2) or
// volume-parameters (kind 3) feature, run inline by the document. It
// resolves the feature's face, body and component references in the host
// model once, wraps them in the objects the results library takes, and for
// each results entry of the feature (loading the entry's file when
// another one is loaded) collects the parameters in the feature's
// coordinate system. The feature then rebuilds its parameter lists; unless
// the user cancelled, the document registers the feature and the
// references are tagged with their attributes.
//
// The document's busy and redraw-suppression flags are 1 while it runs and
// get their saved values back afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "post/core/CDocWorkerThread.h"

class CQVPostParamsPlot;
class CParamsDataView;
struct FPAR_LIST;
struct FPAR_RESULTS;
struct IUnknown;

class CSPCalculator : public CDocWorkerThread {
 public:
  CSPCalculator(CDoc* doc, CQVPostParamsPlot* feature);
  ~CSPCalculator() override;

  // 1 at once without a document or a feature; else 0 when Evaluate
  // answered nonzero, 1 otherwise.
  int Run() override;
  // 1 when the feature was evaluated and every load and collection
  // succeeded; 0 when nothing could be evaluated, the user cancelled, or a
  // load or a collection failed.
  int Evaluate();

  // The request's frame of a 16-value transform in the host's layout
  // (rotation 0..8, translation 9..11, scale 12): the rotation the scale
  // times values 0..8, the origin -(R^-1 t) (R read with values 0..2 as
  // its first column). False, with the identity frame, when R is singular.
  static bool FrameOfTransform(const double transform[16], double origin[3], double axes[9]);
  // A request over the objects, in the frame, with the option byte.
  static FPAR_LIST MakeRequest(IUnknown* const* faces, int32_t faceCount, const double transform[16],
                               IUnknown* const* bodies, int32_t bodyCount, uint8_t option);
  // What a collection gave, as the feature's records (one per item).
  static void TakeResults(const FPAR_RESULTS* results, CParamsDataView* entry);

  // The face and body objects handed to the library by the last
  // evaluation (their counts; for tests).
  int32_t LastFaceCount() const { return m_lastFaces; }
  int32_t LastBodyCount() const { return m_lastBodies; }

 private:
  struct SResolved;
  bool Resolve(SResolved* lists);
  void TagReferences();

  CQVPostParamsPlot* m_feature;  // not owned
  int32_t m_lastFaces = 0;
  int32_t m_lastBodies = 0;
};

// CParamTableThread: the sketch sampler of the parameter-table tasks. It
// discretises the segments of a referenced sketch at a given step: each
// segment into ceil(length / step) equal parameter intervals, its points
// in model coordinates, a segment's first point left out when it repeats
// the previous segment's last.
#pragma once

#include <vector>

class CDoc;
struct IUnknown;
struct IHostSketch;

class CParamTableThread {
 public:
  // The document and the referenced entity (a feature whose object is a
  // sketch); `mode` and `flags` select the sketch sampling (0 and 1).
  CParamTableThread(CDoc* doc, int mode, IUnknown* entity, double step, int flags);
  CParamTableThread(const CParamTableThread&) = delete;
  CParamTableThread& operator=(const CParamTableThread&) = delete;
  ~CParamTableThread();

  // Nonzero when the sketch was discretised.
  int Evaluate();
  // Appends the discretised points, three floats each.
  void AppendPoints(std::vector<float>* list) const;

 private:
  IHostSketch* m_sketch = nullptr;
  double m_step;
  std::vector<float> m_points;
};

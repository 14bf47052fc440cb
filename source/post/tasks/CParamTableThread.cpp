#include "post/tasks/CParamTableThread.h"

#include <algorithm>
#include <cmath>

#include "hostapi/IHostModeler.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"

namespace {

IHostSketch* SketchOf(IUnknown* entity) {
  IHostFeature* feature = nullptr;
  IUnknown* object = nullptr;
  IHostSketch* sketch = nullptr;
  if (entity && SUCCEEDED(entity->QueryInterface(IID_IHostFeature, reinterpret_cast<void**>(&feature))) && feature &&
      feature->GetSpecificFeature(&object) == S_OK && object)
    object->QueryInterface(IID_IHostSketch, reinterpret_cast<void**>(&sketch));
  if (object) object->Release();
  if (feature) feature->Release();
  return sketch;
}

bool SameAsLast(const std::vector<float>& points, const float p[3]) {
  const size_t n = points.size();
  return n >= 3 && points[n - 3] == p[0] && points[n - 2] == p[1] && points[n - 1] == p[2];
}

}  // namespace

CParamTableThread::CParamTableThread(CDoc*, int, IUnknown* entity, double step, int)
    : m_sketch(SketchOf(entity)), m_step(step) {}

CParamTableThread::~CParamTableThread() {
  if (m_sketch) m_sketch->Release();
}

int CParamTableThread::Evaluate() {
  m_points.clear();
  if (!m_sketch || !(m_step > 0.0)) return 0;
  IHostCurveSegment* segment = nullptr;
  if (m_sketch->GetFirstSegment(&segment) != S_OK) segment = nullptr;
  while (segment) {
    IHostCurve* curve = nullptr;
    double t0 = 0.0, t1 = 0.0, length = 0.0;
    if (segment->GetCurve(&curve) == S_OK && curve && segment->GetParameterRange(&t0, &t1) == S_OK &&
        curve->GetLength(t0, t1, &length) == S_OK) {
      const double intervals = std::max(1.0, std::ceil(length / m_step));
      const int k = intervals > 1e6 ? 1000000 : static_cast<int>(intervals);
      for (int j = 0; j <= k; ++j) {
        double p[3];
        if (segment->Evaluate(t0 + j * (t1 - t0) / k, p) != S_OK) continue;
        const float f[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        if (j == 0 && SameAsLast(m_points, f)) continue;
        m_points.insert(m_points.end(), f, f + 3);
      }
    }
    if (curve) curve->Release();
    IHostCurveSegment* next = nullptr;
    if (segment->GetNext(&next) != S_OK) next = nullptr;
    segment->Release();
    segment = next;
  }
  return 1;
}

void CParamTableThread::AppendPoints(std::vector<float>* list) const {
  list->insert(list->end(), m_points.begin(), m_points.end());
}

// A project that hands out reference values, for the wall coefficients.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "common/flowpar/c_refparams.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVRefParams.h"
#include "services/fake_host.h"

namespace flowtest {

struct SRefValues {
  std::optional<double> pressure, wallValue, density, faceValue;
};

// A box and a centroid handed to the per-face evaluation.
using SFaceQuery = std::array<double, 9>;

// Holds its own copy of the reference values, so changing the project's values later does not
// reach an object already handed out. The query list is only borrowed from the project, so the
// project must outlive this object.
class RefObject : public qv::ComObject<IQVRefParams> {
 public:
  RefObject(const SRefValues& v, std::vector<SFaceQuery>* queries) : values_(v), queries_(queries) {}
  HRESULT EvaluateFace(const double* box, const double* centroid, double* value) override {
    SFaceQuery q;
    for (int i = 0; i < 6; ++i) q[i] = box[i];
    for (int i = 0; i < 3; ++i) q[6 + i] = centroid[i];
    // The query is stored before the missing-value check, so a call that returns E_FAIL is still
    // in the list, and its output value stays untouched.
    queries_->push_back(q);
    if (!values_.faceValue) return E_FAIL;
    *value = *values_.faceValue;
    return S_OK;
  }
  HRESULT GetParameter(int32_t id, int16_t* defined, double* value) override {
    // Any id other than pressure or wall value is answered with the density. An unset value still
    // returns S_OK, with defined 0 and value 0.0, so callers have to look at the flag.
    const std::optional<double>& v = id == QV_REF_PRESSURE     ? values_.pressure
                                     : id == QV_REF_WALL_VALUE ? values_.wallValue
                                                               : values_.density;
    *defined = v.has_value() ? 1 : 0;
    *value = v.value_or(0.0);
    return S_OK;
  }

 private:
  SRefValues values_;
  std::vector<SFaceQuery>* queries_;
};

// The run's project: counts the requests for the reference object.
class RefProject : public fake::Project {
 public:
  RefProject() : fake::Project(nullptr) {}
  SRefValues values;
  bool has_object = true;
  int requests = 0;
  std::vector<SFaceQuery> queries;
  HRESULT GetReferenceParams(IQVRefParams** object) override {
    // Counted before has_object is consulted: a project without an object answers S_OK with a null
    // pointer, and that request counts too.
    ++requests;
    *object = has_object ? new RefObject(values, &queries) : nullptr;
    return S_OK;
  }
};

}  // namespace flowtest

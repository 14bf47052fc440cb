// The two automation interfaces through which a caller outside the results
// library reads parameter values at one point of the loaded field:
// IParamEvaluator gives the value in the cv (or wall element) that holds
// the point, IParamInterpolator the interpolated value there. Each object is
// made for one point by an exported factory (IGetParamEvaluator,
// IGetParamInterpolator) and answers for any parameter id. Its answers hold
// until the next load or FreeMemory of the library; after one it reports
// nothing.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

// {FEC0F32C-2033-49DA-8275-09ABAF1177B6}
inline constexpr IID IID_IParamEvaluator = {0xFEC0F32C, 0x2033, 0x49DA,
                                            {0x82, 0x75, 0x09, 0xAB, 0xAF, 0x11, 0x77, 0xB6}};
// {6BC322DE-F484-40D2-91E5-7249CE7C7297}
inline constexpr IID IID_IParamInterpolator = {0x6BC322DE, 0xF484, 0x40D2,
                                               {0x91, 0xE5, 0x72, 0x49, 0xCE, 0x7C, 0x72, 0x97}};

// done is 1 when a value was produced; E_POINTER for a null done pointer,
// else S_OK.
struct IParamEvaluator : IDispatch {
  virtual HRESULT Evaluate(LONG id, double* value, VARIANT_BOOL* done) = 0;  // method 7
};

struct IParamInterpolator : IDispatch {
  virtual HRESULT Interpolate(LONG id, double* value, VARIANT_BOOL* done) = 0;  // method 7
};

extern "C" {
// Factories: 1 with the caller's only reference in `out`; 0 for a null out
// pointer or a point that lies in no cv.
using PFN_IGetParamEvaluator = int32_t (*)(const double* point, IParamEvaluator** out);
using PFN_IGetParamInterpolator = int32_t (*)(const double* point, IParamInterpolator** out);
}

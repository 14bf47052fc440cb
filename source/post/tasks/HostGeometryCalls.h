// Calls on host geometry shared by the geometry wrappers and the plot
// geometry: arrays into VARIANTs, the host modeler of the application,
// bodies in streams, the closest-point call of a face and a face's frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/IHostModeler.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace postgeom {

// `count` doubles as VT_ARRAY | VT_R8 (lower bound 0). E_POINTER for a null
// VARIANT or null values; a count of 0 leaves the VARIANT untouched (S_OK).
HRESULT DoublesToVariant(const double* values, size_t count, VARIANT* out);
HRESULT DoubleArrayToVariant(const std::vector<double>& values, VARIANT* out);
// 32-bit integers as VT_ARRAY | VT_I4, with the same rules.
HRESULT LongArrayToVariant(const std::vector<int32_t>& values, VARIANT* out);
// The doubles of a VT_ARRAY | VT_R8 VARIANT (also through VT_BYREF or a
// VT_VARIANT array of numbers); false for any other kind.
bool VariantToDoubles(const VARIANT& in, std::vector<double>* values);

// The modeler of the host application the module runs in (one reference),
// or null.
IHostModeler* HostModeler();

// Reads a body stored in `stream` at its current position: one byte,
// nonzero when a body follows, then the host's own data read back by the
// modeler. `*body` is cleared first; S_OK also when no body follows (null).
HRESULT RestoreHostBody(IHostModeler* modeler, IStream* stream, IHostModelerBody** body);
// Writes the form RestoreHostBody reads (a 0 byte for a null body).
HRESULT SaveHostBody(IHostModeler* modeler, IStream* stream, IHostModelerBody* body);

// Host face method 54 at (x, y, z): five doubles.
HRESULT CallHostInterfaceSlot54(IHostModelerFace* face, double x, double y, double z, double result[5]);

// A frame of the face into 16 doubles (a column-major 4 x 4 matrix as
// glMultMatrixd takes it): the origin at the middle of the face's
// parameter range, z along its outward normal there, x along `axis` made
// perpendicular to z (or, without an axis, along the surface's u
// direction), y = z x x. With `option` nonzero the origin is the centre of
// the face's box brought onto the face. `scale` multiplies the axes.
// Nonzero when the frame could be built; the buffer is written only then.
int32_t BuildFaceFrame(IHostModelerFace* face, double frame[16], int32_t option, double scale,
                       const double* axis);

// The objects of a VARIANT array (one reference each, nulls left out), or
// the texts of a VT_ARRAY | VT_BSTR; empty for anything else.
std::vector<IUnknown*> VariantObjects(const VARIANT& v);
std::vector<std::wstring> VariantTexts(const VARIANT& v);

}  // namespace postgeom

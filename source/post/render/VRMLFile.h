// The file object through which the VRML export writes one scene file,
// the appearance names the export defines once per file, and the five
// conversions of arrays into VARIANT safe arrays for the automation
// objects.
//
// The file is written whole or not at all: the text goes to a temporary
// file beside the target (qv::CAtomicFile) and replaces the target only
// when every write, the close and the rename succeeded. The text is UTF-8
// (as the scene header declares), every "\n" goes out as CR LF, and
// numbers are formatted as "%g" in the C locale whatever the process's
// locale is. While no file is open every output call does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/win/atomic_file.h"
#include "post/geometry/c_arrays.h"

class CDoc;
class CModelView;
class CQVPostViewSettings;

// The appearance names: vector arrows, mesh lines and outlines, isolines,
// texts.
inline constexpr const char* kVRMLVectApp = "VectApp";
inline constexpr const char* kVRMLMeshApp = "MeshApp";
inline constexpr const char* kVRMLIsolinesApp = "IsolinesApp";
inline constexpr const char* kVRMLTextApp = "TextApp";

// The ranges of the current view that the shape writers read (minimum,
// maximum each): contours, isolines, vector lengths, 3D profile.
struct SVRMLRanges {
  double contours[2] = {0.0, 1.0};
  double isolines[2] = {0.0, 1.0};
  double vectors[2] = {0.0, 1.0};
  double profile3D[2] = {0.0, 1.0};
};

class CVRMLFile {
 public:
  // Keeps the four pointers (none is owned) and opens `path` (a stored or
  // POSIX path); the file stays closed when that fails.
  CVRMLFile(const std::wstring& path, CDoc* doc, CModelView* view, const CQVPostViewSettings* settings,
            const SVRMLRanges* ranges);
  // Close; while an exception unwinds the file is discarded instead, so
  // that a scene cut short is never put in place.
  virtual ~CVRMLFile();
  CVRMLFile(const CVRMLFile&) = delete;
  CVRMLFile& operator=(const CVRMLFile&) = delete;

  // Closes an open file first (Close), then opens `path` for writing;
  // false (no file) for an empty path or when it cannot be created.
  bool Open(const std::wstring& path);
  // Writes what is buffered and puts the file in place: 0 when it was
  // written (or no file was open), -1 when a write, the close or the
  // rename failed (the target is then as it was and no temporary file is
  // left). The file is closed afterwards either way.
  int32_t Close();
  bool IsOpen() const { return m_open; }
  // Closes without putting the file in place (the target is untouched).
  void Discard();

  // Output (nothing while closed). Put writes ASCII or UTF-8 text with
  // "\n" as CR LF; PutWide converts wide text to UTF-8 first.
  void Put(std::string_view text);
  void PutWide(std::wstring_view text);
  // A number as "%g" (six significant digits), an index as "%d".
  void PutG(double value);
  void PutD(int64_t value);
  // " %g %g %g," (with `lead` the leading blank), "%g %g %g" without
  // comma for `comma` false.
  void PutPoint(const float* p, bool lead, bool comma = true);
  void PutPoint(double x, double y, double z, bool lead, bool comma = true);

  CDoc* document;
  CModelView* view;
  const CQVPostViewSettings* viewSettings;
  const SVRMLRanges* ranges;

 private:
  void Flush();
  qv::CAtomicFile m_file;
  std::string m_buffer;
  bool m_open = false;
  int m_unwinding = 0;  // exceptions in flight when the file was opened
};

// One-dimensional VARIANT safe arrays (lower bound 0, the source's element
// count): VT_ARRAY | VT_BSTR (a new BSTR per text), | VT_I4, | VT_R8,
// | VT_R4 (n floats), | VT_R8 (n doubles). Only the variant's type and
// array are written (it is not cleared first). E_POINTER for a null
// variant or source; an empty source leaves the variant untouched (S_OK);
// E_OUTOFMEMORY when the array cannot be made.
HRESULT StringArrayToVariant(const std::vector<std::wstring>* texts, VARIANT* out);
HRESULT IntArrayToVariant(const qvpost::CGrowableArray<int32_t>* values, VARIANT* out);
HRESULT DoubleArrayToVariant(const qvpost::CGrowableArray<double>* values, VARIANT* out);
HRESULT FloatsToVariant(const float* values, int32_t count, VARIANT* out);
HRESULT DoublesToVariant(const double* values, int32_t count, VARIANT* out);

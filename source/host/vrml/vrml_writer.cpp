// libhostvrml.so: the stand-in host's VRML writer, a library of its own so
// that only a process that writes a VRML copy of a model loads the
// modelling kernel's VRML and visualisation libraries (with their image
// codecs and window-system libraries), not every `tevlor` verb at start.
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>
#include <VrmlAPI_Writer.hxx>

// Writes `shape` to the file `path` as VRML 2.0; 1 when written, 0 when the
// writer failed.
extern "C" __attribute__((visibility("default"))) int HostWriteVrml(const TopoDS_Shape* shape, const char* path) {
  if (shape == nullptr || path == nullptr) return 0;
  try {
    VrmlAPI_Writer writer;
    return writer.Write(*shape, path, 2) ? 1 : 0;
  } catch (const Standard_Failure&) {
    return 0;
  }
}

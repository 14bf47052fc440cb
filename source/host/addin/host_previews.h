// The preview pictures of the stand-in host: the project's "previews" turned
// into the solver's picture requests (272-byte records), the view geometry
// of each (the plane's sections of the fluid region, the solid bodies and
// the porous bodies, triangulated, with their edges as outlines), the
// solver's parameter table, and the pictures the run hands back, written
// as FOLDER/previews/NAME.bmp. Used on the solver's worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/addin/project_file.h"
#include "platform/com/unknwn.h"

namespace qvhost {

// The triangles (9 floats each) of the surfaces that bound one group of a
// view: a point lies in the group where a line from it crosses them an odd
// number of times.
struct SPreviewSurfaces {
  std::vector<float> groups[3];
};

// The section of closed surfaces by the plane where coordinate `axis` is
// `position`: the pieces of the surfaces' triangles on the plane
// (6 floats each) and the region they bound, as triangles (9 floats each),
// clipped to `box` (xmin, xmax, ymin, ymax, zmin, zmax) in the plane.
struct SPlaneSection {
  std::vector<float> triangles;
  std::vector<float> segments;
};
SPlaneSection SectionOfSurfaces(const std::vector<float>& surfaces, int axis, double position,
                                const std::array<double, 6>& box);

// The 144-byte view record of a plane: the horizontal and the vertical axis
// taken cyclically after the plane's axis, the normal, the origin (the plane
// point with its other coordinates 0) and the domain box.
std::vector<uint8_t> PreviewViewRecord(int axis, double position, const std::array<double, 6>& box);

class CPreviewHost {
 public:
  // `document` is the model file's path, as the run is given it.
  CPreviewHost(std::string document, std::vector<SPreviewSpec> specs, std::array<double, 6> domain,
               SPreviewSurfaces surfaces);

  bool Pending() const { return !m_specs.empty(); }
  void Rewind();
  // The next request record; false after the last. Requests whose
  // parameter the solver's table does not name are left out.
  bool Next(std::vector<uint8_t>* record);
  // The view of the request's key: a geometry object (one reference), or
  // null for a key of no request.
  IUnknown* Geometry(const std::vector<uint8_t>& key);
  // The solver's parameter table (monitor slot 37). A request whose
  // parameter the table does not name is told of on `log`, once a run.
  void Table(const uint8_t* bytes, size_t size, std::FILE* log = nullptr);
  // A picture handed back (monitor slot 24): the bitmap of the named
  // section goes to FOLDER/previews/NAME.bmp; true when it was written.
  // The first picture of each preview is told of on `log`.
  bool Picture(int32_t id, const uint8_t* record, size_t size, std::FILE* log);
  // The pictures written since the host was made.
  int32_t PicturesWritten() const { return m_picturesWritten; }
  // The named section the run's pictures arrive in.
  std::u16string SectionName() const;

 private:
  struct SEntry {
    std::u16string name;
    int32_t id = 0;
  };
  std::string m_document;
  std::set<std::string> m_told;  // previews whose first picture was told of
  int32_t m_picturesWritten = 0;
  std::filesystem::path m_previewFolder;  // FOLDER/previews, made absolute when the host starts
  std::vector<std::unique_ptr<SPlaneSection[]>> m_sections;  // per request, made at its first view
  std::vector<SPreviewSpec> m_specs;
  std::array<double, 6> m_domain;
  SPreviewSurfaces m_surfaces;
  std::vector<SEntry> m_table;  // entry k at k - 1
  std::vector<bool> m_unknownTold;  // per request: its unknown parameter was logged
  size_t m_next = 0;
  std::mutex m_lock;
};

}  // namespace qvhost

// The stand-in host's preview pictures: plane sections of closed surfaces,
// the view record, the request records built from the project's entries
// and the solver's table, and the picture written from the named section.
#include "host/addin/host_previews.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hostapi/IQVPreviewGeometry.h"
#include "platform/com/safearray.h"
#include "platform/win/filemapping.h"
#include "platform/win/sync.h"
#include "platform/win/wtext.h"

namespace qvhost {
namespace {

// The twelve triangles of a box's sides.
void add_box(std::vector<float>* out, double lo, double hi) {
  // Each side is a square with the corners (lo, lo), (hi, lo), (hi, hi), (lo, hi) in the other two
  // axes, split along its diagonal into corners 0, 1, 2 and 0, 2, 3. That gives 3 axes x 2 sides x
  // 2 triangles x 9 = 108 floats. Opposite sides are wound alike, so the normals do not all point
  // outwards.
  for (int axis = 0; axis < 3; ++axis) {
    const int h = (axis + 1) % 3, v = (axis + 2) % 3;
    for (double side : {lo, hi}) {
      double c[4][3];
      const double hs[4] = {lo, hi, hi, lo}, vs[4] = {lo, lo, hi, hi};
      for (int k = 0; k < 4; ++k) c[k][axis] = side, c[k][h] = hs[k], c[k][v] = vs[k];
      for (int k : {0, 1, 2, 0, 2, 3})
        for (int a = 0; a < 3; ++a) out->push_back(float(c[k][a]));
    }
  }
}

// Sums half the cross product of two edges of each triangle, seen along the axis. The absolute
// value keeps triangles of opposite winding from cancelling; overlapping ones count twice and show
// as too large an area.
double area(const std::vector<float>& t, int axis) {
  const int h = (axis + 1) % 3, v = (axis + 2) % 3;
  double s = 0;
  for (size_t i = 0; i + 9 <= t.size(); i += 9)
    s += 0.5 * std::fabs((t[i + 3 + h] - t[i + h]) * (t[i + 6 + v] - t[i + v]) -
                         (t[i + 6 + h] - t[i + h]) * (t[i + 3 + v] - t[i + v]));
  return s;
}

TEST(PreviewSection, RegionsBoundedByClosedSurfacesWithTheirHoles) {
  const std::array<double, 6> box = {0, 1, 0, 1, 0, 1};
  std::vector<float> cube, hollow;
  add_box(&cube, 0, 1);
  add_box(&hollow, 0, 1);
  add_box(&hollow, 0.25, 0.75);
  // A square section has 4 edges, and each crosses the two triangles of a side, hence 8 segments;
  // the inner box adds 8 more. The hollow section's area is 1 - 0.5 x 0.5 = 0.75, so the inner
  // surface has to cut a hole and not add material.
  struct Case {
    const char* id;
    const std::vector<float>* surfaces;
    int axis;
    double position, area;
    size_t segments;
  } cases[] = {
      {"cube across z", &cube, 2, 0.4, 1.0, 8},
      {"cube across x", &cube, 0, 0.3, 1.0, 8},
      {"hollow cube through its hole", &hollow, 1, 0.5, 0.75, 16},
      {"hollow cube beside its hole", &hollow, 1, 0.1, 1.0, 8},
      {"plane beyond the cube", &cube, 2, 1.5, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const SPlaneSection s = SectionOfSurfaces(*c.surfaces, c.axis, c.position, box);
    EXPECT_NEAR(area(s.triangles, c.axis), c.area, 1e-6);
    // A segment is two points of three floats.
    EXPECT_EQ(s.segments.size(), 6 * c.segments);
    for (size_t i = c.axis; i < s.triangles.size(); i += 3) EXPECT_NEAR(s.triangles[i], c.position, 1e-6);
  }
}

TEST(PreviewSection, ViewRecordTakesItsAxesCyclically) {
  const std::array<double, 6> box = {-1, 1, -2, 2, 0, 5};
  const std::vector<uint8_t> r = PreviewViewRecord(1, 0.5, box);
  ASSERT_EQ(r.size(), 144u);
  double d[18];
  std::memcpy(d, r.data(), sizeof d);
  // Axis 1 is y, so the first direction in the plane is z and the second x; then come the normal
  // y, the plane's origin at 0.5 along y, and the box.
  const double expected[18] = {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0.5, 0, -1, 1, -2, 2, 0, 5};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(d[i], expected[i]) << i;
}

// The solver's table with the given names (ids 10, 11, ...).
std::vector<uint8_t> table_of(const std::vector<std::u16string>& names) {
  // The count is at 0 and entries of 544 bytes start at 8, each a UTF-16 name with its id at 512.
  // The zeroed buffer is what ends a name, so names must stay below 256 units; 205 entries fit.
  std::vector<uint8_t> t(112008, 0);
  const int32_t n = int32_t(names.size());
  std::memcpy(t.data(), &n, 4);
  for (size_t k = 0; k < names.size(); ++k) {
    uint8_t* e = t.data() + 8 + k * 544;
    std::memcpy(e, names[k].data(), names[k].size() * 2);
    const int32_t id = int32_t(10 + k);
    std::memcpy(e + 512, &id, 4);
  }
  return t;
}

// Three requests for the same plane: "axial" and "speed" name parameters of the tables used below,
// "other" names one they lack. The model file itself is never created; its path places the
// previews folder.
class PreviewRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char pattern[] = "/tmp/qv_previews_XXXXXX";
    folder_ = mkdtemp(pattern);
    SPreviewSpec a;
    a.name = "axial";
    a.axis = 1;
    a.position = 0.5;
    a.parameter = "Pressure";
    a.kind = "isolines";
    a.width = 640;
    a.height = 480;
    SPreviewSpec b = a;
    b.name = "other";
    b.parameter = "Nothing";
    SPreviewSpec c = a;
    c.name = "speed";
    c.parameter = "Velocity";
    c.kind = "vectors";
    c.tableRange = false;
    c.minimum = 0;
    c.maximum = 3;
    c.vectorDensity = 0.75;
    c.mesh = true;
    c.onDemand = true;
    SPreviewSurfaces surfaces;
    add_box(&surfaces.groups[0], 0, 1);
    host_ = std::make_unique<CPreviewHost>((folder_ / "model.step").string(), std::vector<SPreviewSpec>{a, b, c},
                                           std::array<double, 6>{0, 1, 0, 1, 0, 1}, surfaces);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::unique_ptr<CPreviewHost> host_;
};

// Copies the bytes out because a field may lie unaligned, as the size at offset 2 of a bitmap file
// does. The offset is not checked, so the record's length has to be known beforehand.
template <class T>
T at(const std::vector<uint8_t>& r, size_t offset) {
  T v;
  std::memcpy(&v, r.data() + offset, sizeof v);
  return v;
}

TEST_F(PreviewRequests, RecordsNameTheTableEntriesOfTheirParameters) {
  std::vector<uint8_t> r;
  EXPECT_TRUE(host_->Pending());
  EXPECT_FALSE(host_->Next(&r));  // no table yet: no parameter is known
  const std::vector<uint8_t> table = table_of({u"Velocity", u"Pressure"});
  host_->Table(table.data(), table.size());
  host_->Rewind();
  ASSERT_TRUE(host_->Next(&r));
  ASSERT_EQ(r.size(), 272u);
  EXPECT_EQ(at<int32_t>(r, 0), 1);   // id
  EXPECT_EQ(at<int32_t>(r, 4), 1);   // isolines
  // Entries count from 1: "Pressure" is the second, and its id is 10 + 1 = 11.
  EXPECT_EQ(at<int32_t>(r, 8), 2);   // entry
  EXPECT_EQ(at<int32_t>(r, 12), 11); // parameter
  EXPECT_EQ(at<int32_t>(r, 24), 1);  // the table's range
  EXPECT_EQ(at<int32_t>(r, 36), 640);
  EXPECT_EQ(at<int32_t>(r, 40), 480);
  EXPECT_EQ(at<int16_t>(r, 46), 1);  // fit
  EXPECT_EQ(at<int32_t>(r, 144), 0); // the view key
  ASSERT_TRUE(host_->Next(&r));      // "Nothing" is left out
  // The id is the request's place in the project's list, so leaving out the second does not
  // renumber the third.
  EXPECT_EQ(at<int32_t>(r, 0), 3);
  EXPECT_EQ(at<int32_t>(r, 4), 2);
  EXPECT_EQ(at<int32_t>(r, 24), 0);
  EXPECT_EQ(at<int32_t>(r, 28), 1);
  EXPECT_EQ(at<int16_t>(r, 48), 1);  // mesh
  EXPECT_EQ(at<double>(r, 64), 0.75);
  EXPECT_EQ(at<double>(r, 80), 3.0);
  EXPECT_FALSE(host_->Next(&r));

  IUnknown* object = host_->Geometry(std::vector<uint8_t>(128, 0));
  ASSERT_NE(object, nullptr);
  auto* view = static_cast<IQVPreviewGeometry*>(object);
  int32_t count = -1, nv = 0, nt = 0;
  EXPECT_EQ(view->GetItemCount(0, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(view->GetItemCount(1, &count), S_OK);
  EXPECT_EQ(count, 0);
  VARIANT bytes;
  VariantInit(&bytes);
  ASSERT_EQ(view->GetItem(0, 0, &nv, &nt, &bytes), S_OK);
  // Points of 12 bytes come three to a triangle, and the outline of the cut cube is 8 segments of
  // 24 bytes. With 6 points the array would hold 72 + 192 = 264 bytes.
  EXPECT_EQ(nv % 3, 0);
  EXPECT_GE(nv, 6);
  EXPECT_EQ(nt, 8);
  EXPECT_EQ(V_ARRAY(&bytes)->rgsabound[0].cElements, ULONG(nv * 12 + nt * 24));
  VariantClear(&bytes);
  // The cast above took no reference of its own, so one Release is enough.
  object->Release();
  std::vector<uint8_t> far(128, 0xFF);
  EXPECT_EQ(host_->Geometry(far), nullptr);
}

// A request the run cannot draw says so once, whatever the number of
// tables the run sends; the others stay silent.
TEST_F(PreviewRequests, AParameterTheRunLacksIsToldOnce) {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* log = open_memstream(&text, &length);
  ASSERT_NE(log, nullptr);
  host_->Table(nullptr, 0, log);  // no table yet: nothing can be told
  const std::vector<uint8_t> table = table_of({u"Velocity", u"Pressure"});
  for (int pass = 0; pass < 3; ++pass) host_->Table(table.data(), table.size(), log);
  // Closing the stream brings text and length up to date; they must not be read before. The buffer
  // then belongs to the test, which frees it.
  std::fclose(log);
  EXPECT_EQ(std::string(text, length), "preview other: the run has no parameter \"Nothing\"; no picture\n");
  std::free(text);
}

TEST_F(PreviewRequests, PicturesGoFromTheNamedSectionToTheFolder) {
  // A 4 x 2 bitmap as the canvas leaves it: size, header, colours, rows.
  const uint32_t total = 4 + 40 + 1024 + 8;
  const std::wstring name = qv::from_utf16(host_->SectionName());
  EXPECT_EQ(name.substr(name.size() - 7), L"?output");
  // The test plays the canvas: it creates the section under the host's name and keeps it open
  // during the calls, since a section is gone once its last handle and view are closed.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, total, name.c_str());
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, total));
  ASSERT_NE(view, nullptr);
  std::memset(view, 0, total);
  std::memcpy(view, &total, 4);
  const int32_t header[3] = {40, 4, 2};
  std::memcpy(view + 4, header, sizeof header);
  // A mark in the last pixel byte shows that the copy reaches the end.
  view[total - 1] = 7;
  std::vector<uint8_t> record(272, 0);
  const int32_t iteration = 12;
  std::memcpy(record.data() + 32, &iteration, 4);
  char text[256] = {};
  // One byte is held back so that the text stays zero-terminated.
  std::FILE* log = fmemopen(text, sizeof text - 1, "w");
  EXPECT_TRUE(host_->Picture(1, record.data(), record.size(), log));
  EXPECT_TRUE(host_->Picture(1, record.data(), record.size(), log));  // replaces it, told of once
  std::fclose(log);
  const std::string told = text;
  EXPECT_EQ(told.find("preview axial: "), 0u) << told;
  EXPECT_NE(told.find("previews/axial.bmp (4 x 2, iteration 12;"), std::string::npos) << told;
  EXPECT_EQ(told.find('\n'), told.size() - 1) << told;
  EXPECT_EQ(host_->PicturesWritten(), 2);
  std::ifstream in(folder_ / "previews" / "axial.bmp", std::ios::binary);
  const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(in), {}};
  // The leading 4-byte size is dropped and a 14-byte file header put in front: 14 + 1076 - 4 =
  // 1086 bytes.
  ASSERT_EQ(bmp.size(), 14u + total - 4);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(at<uint32_t>(bmp, 2), bmp.size());
  // The pixels start after the file header, the bitmap header and the colours: 14 + 40 + 1024 =
  // 1078.
  EXPECT_EQ(at<uint32_t>(bmp, 10), 1078u);
  EXPECT_EQ(bmp.back(), 7);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "previews" / "axial.bmp.tmp"));
  EXPECT_FALSE(host_->Picture(9, record.data(), record.size(), nullptr));  // no such request: nothing
  EXPECT_EQ(host_->PicturesWritten(), 2);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
}

}  // namespace
}  // namespace qvhost

// The face structure that the conversion builds from a cut mesh is written
// through the topology blocks and read back unchanged.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "mesh/mesh_fixture.h"
#include "results/results_file_test.h"
#include "mesh/plane_cut_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every count, link, area and reference-face entry of the structure.
std::string structure_digest() {
  std::ostringstream o;
  // Seventeen significant digits tell any two different doubles apart, so equal text means equal
  // values.
  o.precision(17);
  for (int32_t c = 0; c < nCells; ++c) {
    const BRICK* b = Cells[c];
    o << "\ncell " << c << ' ' << int(b->state) << ' ' << b->n_fluid << '/' << b->n_cv;
    for (int i = 0; i < b->n_cv; ++i) {
      const CV& cv = b->cv[i];
      o << "\n cv " << cv.number << ' ' << cv.partial << ' ' << int(cv.flags) << " s";
      // Without the cast a uint8_t would go into the stream as a character.
      for (uint8_t s : cv.side_start) o << ' ' << int(s);
      o << " fa";
      // Links are written as index or fid, not as addresses, because the structure read back lies
      // elsewhere in memory.
      for (int k = 0; k < cv.n_fa(); ++k) o << ' ' << cv.fa[k]->get_index() << ':' << cv.fa[k]->get_area();
      o << " fw";
      for (int k = 0; k < cv.n_fw; ++k) o << ' ' << cv.fw[k]->fid;
    }
  }
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& w = Fw_total[f];
    // A face may lack a control volume on one side; -1 marks that and keeps the null from being
    // followed.
    o << "\nfw " << w.fid << ' ' << (w.l_cv ? w.l_cv->number : -1) << ' ' << (w.r_cv ? w.r_cv->number : -1) << ' '
      << w.area << ' ' << w.normal[0] << ' ' << w.normal[1] << ' ' << w.normal[2] << ' ' << int(w.type) << " nb";
    for (int k = 0; k < w.n_nb; ++k) o << ' ' << w.nb_fw[k]->fid;
  }
  o << "\ntable";
  for (int32_t v : Fw_table) o << ' ' << v;
  for (const SFaceASet* set : {&Fa_fluid, &Fa_solid}) {
    o << "\nfa " << set->count;
    for (int a = 0; a < 3; ++a) o << ' ' << set->start[a] << ' ' << set->n_area[a] << ' ' << set->n_by_fluid[a];
  }
  o << "\nref " << RefFacesData.count;
  for (int32_t i = 0; i < RefFacesData.count; ++i) {
    const RefFaceData& r = RefFacesData.items[i];
    o << " [";
    for (int32_t k = 0; k < r.n; ++k) o << ' ' << r.ind[k] << ':' << r.ds[k];
    o << " ]";
  }
  o << "\ngeom";
  // The null test comes first in the condition. If the array exists on only one side of the round
  // trip, the two texts differ.
  for (int32_t i = 0; CV_geom != nullptr && i < nCV_fluid + nCV_solid; ++i) o << ' ' << CV_geom[i];
  // The edge arrays hold 12 entries for each cut face, counted over the three kinds added here.
  const int32_t n_cut = fw_kind_count(FW_KIND_FS) + fw_kind_count(FW_KIND_FF) + fw_kind_count(FW_KIND_SS);
  o << "\nedges";
  for (int32_t i = 0; Sedg_fw != nullptr && i < 12 * n_cut; ++i) o << ' ' << Sedg_fw[i] << '/' << int(Ntyp_fw[i]);
  return o.str();
}

class BcfTopology : public resultstest::ResultsFileTest {
 protected:
  void TearDown() override {
    // The face structure goes first, while the mesh it was made from still exists.
    free_bcf();
    ResultsFileTest::TearDown();
  }
};

TEST_F(BcfTopology, ConvertedCutMeshRoundTripsThroughTheTopologyBlocks) {
  build_grid(4, 3, 3, 1);
  Geometries.pGeom[0].type = 1;
  Geometries.default_type = 0;
  // Splitting one brick gives the mesh leaves of two sizes, so faces between unequal neighbours
  // are covered too.
  ASSERT_EQ(split_brick(base_brick(1, 1, 1)), 1);
  meshtest::cut_mesh_by_plane({{0.4, 0.7, 0.59}, 2.0});
  // a reference face on every cut, so that the records carry entries
  for (int32_t b = 0; b < base_brick_count(); ++b) {
    if (BaseBricks[b].md != nullptr) {
      // The index 5 + b differs from brick to brick, so records that changed places would alter
      // the digest.
      ASSERT_EQ(BaseBricks[b].md->mr->items[0].rf.Add(5 + b, 0.5), 1);
    }
  }
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  // The digest walks Cells and nCells, so the cell table must stand before the first call.
  ASSERT_EQ(make_cell_array(), 1);
  const std::string before = structure_digest();
  // Guards against a cut that yields hardly any fluid-solid faces, for which the comparison would
  // prove little.
  ASSERT_GT(fw_kind_count(FW_KIND_FS), 3);

  const fs::path p = dir_ / "t.cpt";
  {
    CFldFile f;
    ASSERT_EQ(f.Open(p.string().c_str(), "wb"), 1);
    const int16_t code = 5;
    // The order of writing is format code, xsl, topology. The reading half below must follow the
    // same order.
    ASSERT_EQ(f.shrt_write(&code, 1), 1);
    ASSERT_TRUE(xsl.Save(&f));
    ASSERT_EQ(WriteTopology(&f, I_arr), 1);
    // Closing puts the data on disk before the same path is opened for reading.
    f.Close();
  }
  // Drops the structure and the reader's state, so the second digest can come only from the file.
  free_bcf();
  b_io_2005_reset();
  CFldFile f;
  ASSERT_EQ(f.Open(p.string().c_str(), "rb"), 1);
  ASSERT_EQ(f.ReadFormatCode(), 5);
  ASSERT_TRUE(xsl.Load(&f, 2));
  ASSERT_EQ(ReadTopology(&f), 1) << log();
  f.Close();
  EXPECT_EQ(structure_digest(), before);
}

}  // namespace

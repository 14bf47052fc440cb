// Writes the seed corpus of the results-file fuzz target into the folder
// given as the only argument: the refined test mesh as a results file and
// as a mesh file, and a mesh of one brick.
#include <cstdio>
#include <string>

#include "results/results_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  resultstest::build_results_mesh();
  int ok = write_results_file(dir + "/refined_results.fld", 2, 2);
  ok &= write_results_file(dir + "/refined_mesh.cpt", 2, 1);
  b_io_2005_reset();
  nBase[0] = nBase[1] = nBase[2] = 1;
  MaxLevel = 0;
  alloc_base_mesh();
  for (int a = 0; a < 3; ++a) BasePlanes[a][1] = 1.0;
  alloc_geometries(1, mem__sparse_x_stack__Geometries_pGeom);
  xsl.BuildLines();
  xsl_activate_geometry(0);
  renumber_bricks();
  make_cell_array();
  ok &= write_results_file(dir + "/one_brick_mesh.cpt", 2, 1);
  return ok ? 0 : 1;
}

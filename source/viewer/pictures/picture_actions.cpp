#include "viewer/pictures/picture_actions.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/services/c_solver_log.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/comptiff.h"
#include "viewer/pictures/force_table.h"
#include "viewer/pictures/w_r_plt1.h"
#include "viewer/pictures/w_r_plt3.h"
#include "viewer/pictures/w_tiffg.h"

namespace {

// A copy of the uncompressed picture where PICTURE_KEEP_RAW_VARIABLE asks
// for one; a failed copy is reported and leaves the picture as it is.
void keep_raw_picture(const std::string& raw) {
  const char* keep = std::getenv(PICTURE_KEEP_RAW_VARIABLE);
  if (keep == nullptr || *keep == '\0') return;
  std::error_code error;
  std::filesystem::copy_file(raw, keep, std::filesystem::copy_options::overwrite_existing, error);
  if (error) slv_printf("ERROR: the uncompressed picture could not be copied to %s\n", keep);
}

// The uncompressed picture of the action becomes the compressed output.
int32_t compress_picture() {
  const int32_t kind = v_int_arr[100];
  if (kind != 0 && kind != 2) return 1;
  const std::string raw = picture_work_path("outp.tif");
  keep_raw_picture(raw);
  return CompressTiff(raw, OutputNames[0].c_str());
}

int32_t line_plot(int32_t action) {
  PictureSettings settings;
  fill_picture_settings(settings);
  int32_t drawn = 0;
  if (action == 3) {
    drawn = PlotAlongZoomAxis(settings);
  } else {
    const double x0[3] = {v_flt_arr[30], v_flt_arr[31], v_flt_arr[32]};
    const double x1[3] = {v_flt_arr[33], v_flt_arr[34], v_flt_arr[35]};
    drawn = PlotAlongLine(settings, x0, x1, v_int_arr[60]);
  }
  if (drawn != 1) {
    slv_printf("Failed draw image.\n");
    return 0;
  }
  if (compress_picture() != 1) return 0;
  slv_printf("Image drawing complete.\n");
  return 1;
}

}  // namespace

int32_t run_picture_action(int32_t action) {
  switch (action) {
    case 2:
      FunctionNotAvailable();
      compress_picture();
      return 0;
    case 3:
    case 12:
      return line_plot(action);
    case 5:
      return WriteForceDistribution();
    default:
      return PICTURE_ACTION_NOT_HERE;
  }
}

#include "viewer/pictures/picture_actions.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/services/c_solver_log.h"
#include "platform/win/wtext.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/comptiff.h"
#include "viewer/pictures/figure_picture.h"
#include "viewer/pictures/force_table.h"
#include "viewer/pictures/section_picture.h"
#include "viewer/pictures/w_r_plt1.h"
#include "viewer/pictures/w_r_int1.h"
#include "viewer/pictures/w_r_plt3.h"
#include "viewer/pictures/w_tiffg.h"
#include "viewer/pictures/wall_tables.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"

namespace {

// A copy of the uncompressed picture where PICTURE_KEEP_RAW_VARIABLE asks
// for one; a failed copy is reported, leaves the picture as it is and
// removes what part of the copy was written, so that no cut copy passes
// for the picture.
void keep_raw_picture(const std::string& raw) {
  const char* keep = std::getenv(PICTURE_KEEP_RAW_VARIABLE);
  if (keep == nullptr || *keep == '\0') return;
  std::error_code error;
  std::filesystem::copy_file(raw, keep, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) return;
  slv_printf("ERROR: the uncompressed picture could not be copied to %s\n", keep);
  std::filesystem::remove(keep, error);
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

// The text form answers whether the table was written; the picture form is
// compressed like the other pictures once drawn.
int32_t integrals() {
  PictureSettings settings;
  fill_picture_settings(settings);
  const int32_t result = DrawIntegrals(settings);
  if (v_int_arr[14] == 1) return result;
  if (result != 0) return 0;
  return compress_picture();
}

// Action 8 tabulates the current parameter.
int32_t wall_parameter_table() {
  if (CurrentParameter == nullptr) return SurfaceParamDistribution(nullptr);
  const std::u16string id = qv::to_utf16(CurrentParameter->m_guidText);
  return SurfaceParamDistribution(id.c_str());
}

int32_t wall_loads_table() {
  switch (v_int_arr[75]) {
    case 0:
      return SurfaceForceDistribution();
    case 1: {
      PictureSettings settings;
      fill_picture_settings(settings);
      return WriteSsmDistribution(settings);
    }
    default:
      return 1;
  }
}

}  // namespace

int32_t run_picture_action(int32_t action) {
  switch (action) {
    case 0: {
      PictureSettings settings;
      fill_picture_settings(settings);
      if (DrawSectionAction(settings) != 0) return 0;
      const int32_t kind = v_int_arr[100];
      return kind == 3 || kind == 4 || compress_picture() == 1 ? 1 : 0;
    }
    case 1: {
      PictureSettings settings;
      fill_picture_settings(settings);
      if (DrawFigureAction(settings) != 0) return 0;
      return compress_picture() == 1 ? 1 : 0;
    }
    case 2:
      FunctionNotAvailable();
      compress_picture();
      return 0;
    case 3:
    case 12:
      return line_plot(action);
    case 4:
      return integrals();
    case 5:
      return WriteForceDistribution();
    case 8:
      return wall_parameter_table();
    case 9:
      return wall_loads_table();
    default:
      return PICTURE_ACTION_NOT_HERE;
  }
}

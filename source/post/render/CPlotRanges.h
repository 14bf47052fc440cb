// CPlotRanges: the value ranges one export draws with, made on the stack
// for the export and handed to the writers and the picture renderer. The
// constructor gives the defaults; Fill takes the model view's ranges of
// its current parameters (the colour keeps its default).
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"

class CModelView;

struct CPlotRanges {
  int32_t arrowStyle = 1;  // 1 while the "ArrowStyle" setting is 0 or absent
  double contoursMin = 0.0, contoursMax = 1.0;
  double isolinesMin = 0.0, isolinesMax = 1.0;
  double vectorsMin = 0.0, vectorsMax = 1.0;
  COLORREF colour = 0x323264;
  double profileMin = 0.0, profileMax = 1.0;

  // The eight range values of `view`; nothing without a view.
  void Fill(CModelView* view);
};

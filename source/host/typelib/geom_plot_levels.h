// The levels of the geometry plots' main interfaces, as table parts for an
// interface I that derives from them: level C (IQVPostGeomPlot, methods
// 38 to 47) and the solid-colour methods of level D (IQVPostModePlot, 51
// to 60). The box methods take arrays and have no dispatch form.
#pragma once

#include <array>

#include "host/typelib/plot_levels.h"
#include "postapi/IQVPostModePlot.h"

namespace qv::posttlb {

template <class I>
constexpr std::array<TypeInfoEntry, 8> LevelC() {
  return {{
      {u"GetDrawSurface", 38, TypeMethod<I, &I::GetDrawSurface>::invoke},
      {u"PutDrawSurface", 39, TypeMethod<I, &I::PutDrawSurface>::invoke},
      {u"ShowPalette", 40, TypeMethod<I, &I::ShowPalette>::invoke},
      {u"PutBoxValue", 43, TypeMethod<I, &I::PutBoxValue>::invoke},
      {u"RemoveAllMedias", 44, TypeMethod<I, &I::RemoveAllMedias>::invoke},
      {u"RemoveMedia", 45, TypeMethod<I, &I::RemoveMedia>::invoke},
      {u"SetNeedRebuild", 46, TypeMethod<I, &I::SetNeedRebuild>::invoke},
      {u"DumpMedias", 47, TypeMethod<I, &I::DumpMedias>::invoke},
  }};
}

// Methods 48 to 50: the plot modes, whose first four arguments are
// switches and the last the mesh regions or the side.
template <class I>
constexpr std::array<TypeInfoEntry, 3> PlotModeMethods() {
  return {{
      {u"GetUpdateModeAllowance", 48, TypeMethod<I, &I::GetUpdateModeAllowance>::invoke},
      {u"GetPlotMode", 49, TypeMethod<I, &I::GetPlotMode>::invoke},
      {u"PutPlotMode", 50, TypeMethod<I, &I::PutPlotMode>::invoke},
  }};
}

template <class I>
constexpr std::array<TypeInfoEntry, 10> LevelDColours() {
  return {{
      {u"GetUseSolidColor", 51, TypeMethod<I, &I::GetUseSolidColor>::invoke},
      {u"PutUseSolidColor", 52, TypeMethod<I, &I::PutUseSolidColor>::invoke},
      {u"GetExtraOption1", 53, TypeMethod<I, &I::GetExtraOption1>::invoke},
      {u"PutExtraOption1", 54, TypeMethod<I, &I::PutExtraOption1>::invoke},
      {u"GetSolidColor", 55, TypeMethod<I, &I::GetSolidColor>::invoke},
      {u"PutSolidColor", 56, TypeMethod<I, &I::PutSolidColor>::invoke},
      {u"GetExtraOption2", 57, TypeMethod<I, &I::GetExtraOption2>::invoke},
      {u"PutExtraOption2", 58, TypeMethod<I, &I::PutExtraOption2>::invoke},
      {u"GetViewSwitchA", 59, TypeMethod<I, &I::GetViewSwitchA>::invoke},
      {u"GetViewSwitchB", 60, TypeMethod<I, &I::GetViewSwitchB>::invoke},
  }};
}

}  // namespace qv::posttlb

// IQVPostIsosurfacePlot: the main interface of the isosurfaces feature. It
// has level A only (methods 7 to 28, IQVPostPlot).
#pragma once

#include "postapi/IQVPostPlot.h"

struct IQVPostIsosurfacePlot : IQVPostPlot {};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostIsosurfacePlot> = IID_IQVPostIsosurfacePlot;

// IQVPostIsosurfacePlot: the main interface of the isosurfaces feature
// (level A only).
#pragma once

#include "postapi/IQVPostPlot.h"

struct IQVPostIsosurfacePlot : IQVPostPlot {};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostIsosurfacePlot> = IID_IQVPostIsosurfacePlot;

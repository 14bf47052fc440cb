// IQVPostMeshPlot: the main interface of the mesh display feature. It has
// level A only (methods 7 to 28, IQVPostPlot).
#pragma once

#include "postapi/IQVPostPlot.h"

struct IQVPostMeshPlot : IQVPostPlot {};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostMeshPlot> = IID_IQVPostMeshPlot;

// IQVPostMeshPlot: the main interface of the mesh display (level A only).
#pragma once

#include "postapi/IQVPostPlot.h"

struct IQVPostMeshPlot : IQVPostPlot {};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostMeshPlot> = IID_IQVPostMeshPlot;

// IQVPostGoalsPlot: the main interface of the goals plot. It has level A
// only (methods 7 to 28, IQVPostPlot).
#pragma once

#include "postapi/IQVPostPlot.h"

struct IQVPostGoalsPlot : IQVPostPlot {};

template <>
inline constexpr const IID& qv::InterfaceId<IQVPostGoalsPlot> = IID_IQVPostGoalsPlot;

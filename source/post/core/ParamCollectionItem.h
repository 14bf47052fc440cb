// One item of the results' parameter collection, asked for by its 1-based
// number as the collection wants it (a VT_I4 variant).
#pragma once

#include "common/results/fieldviewer_objects.h"
#include "platform/com/comobj.h"

// The item numbered `index` as a visualization parameter; null when the
// call fails, gives nothing or gives an object of another kind. `result`,
// when given, receives the call's own HRESULT.
qv::ComPtr<IVisualizationParameter> ParamCollectionItem(IParamCollection* collection, LONG index,
                                                       HRESULT* result = nullptr);

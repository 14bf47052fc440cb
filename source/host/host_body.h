// Body objects of the stand-in host and the collections it hands out.
#pragma once

#include <memory>
#include <vector>

#include "host/host_model.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IQVCollection.h"

namespace qvhost {

// A new body object for body `index` (one reference), or null.
IHostBody* CreateHostBody(const std::shared_ptr<CHostModel>& model, int32_t index);
// The model body index behind a body object of this host, or -1.
int32_t BodyIndexOf(IUnknown* body);

// A collection over the given items; takes over one reference of each.
IQVCollection* CreateCollection(std::vector<IUnknown*> items);

}  // namespace qvhost

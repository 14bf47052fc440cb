// Model items of the stand-in host as the results library names them: an
// item's identifier is the index of a body of the model.
#pragma once

#include <cstdint>
#include <memory>

#include "host/cad/host_model.h"
#include "platform/com/variant.h"

namespace qvhost {

// The bodies of item `id` for subdomain `subdomain` of the mesh: a
// SAFEARRAY of IUnknown holding the body, or an empty VARIANT for an
// identifier that names no body. The stand-in answers the body for every
// subdomain: the caller keeps only the control volumes of the pass's own
// subdomain.
HRESULT BodiesOfItem(const std::shared_ptr<CHostModel>& model, int32_t id, int32_t subdomain, VARIANT* bodies);

}  // namespace qvhost

// The host's COM-style objects use the platform's reference counting and
// owning pointer.
#pragma once

#include "platform/com/comobj.h"

namespace qvhost {

using qv::ComObject;
using qv::ComPtr;

}  // namespace qvhost

// The common runtime's utilities in one include: locale-independent
// scanning, registry settings and installation paths, display options and
// user settings, messages and help files, the project link line and network
// computers, file/path/text utilities, and box, vector, bitmap, timer and
// hook tools.
#pragma once

#include "common/runtime/qvutil_link.h"
#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_reg.h"
#include "common/runtime/qvutil_scan.h"
#include "common/runtime/qvutil_settings.h"
#include "common/runtime/qvutil_stream.h"
#include "common/runtime/qvutil_text.h"
#include "common/runtime/qvutil_tools.h"

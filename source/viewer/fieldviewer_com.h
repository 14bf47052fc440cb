// The COM interfaces of the results library's object model. The solver's
// preview and run-time tests speak to the same objects, so the
// declarations live with the results file layer that both share.
#pragma once

#include "common/results/fieldviewer_objects.h"

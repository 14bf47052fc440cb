// `tevlor post FOLDER`: loads the post-processor into the stand-in host,
// starts it as the host starts an add-in, opens the model as a part
// document, runs the script lines on the host's UI thread (each followed
// by a pump of messages and timers and a repaint), shuts the module down
// and unloads it.
#pragma once

#include "host/cli/tevlor_args.h"

namespace tevlor {

int PostVerb(const SVerb& verb, const SArgs& args);

}  // namespace tevlor

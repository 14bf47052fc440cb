// Runs this build's `tevlor` with the given arguments.
#pragma once

#include <string>
#include <vector>

#include "host/run_program.h"

namespace resultstest {

inline hosttest::SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return hosttest::run_program(args);
}

}  // namespace resultstest

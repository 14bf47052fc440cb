// `tevlor meshinfo FILE [--json]`: reads a mesh or results file with the
// system's own reader and prints what the file is (its kind, iteration and
// physical time) and the summary of its mesh, the solids by the names of
// the project beside the file.
#pragma once

#include <string>

// Exit codes: 0 done, 2 a file that cannot be read.
int MeshInfo(const std::string& path, bool json);

// `tevlor probe FILE --at X,Y,Z [--at ...] --param NAME [--json]`: loads a
// results file into a private instance of the results library, as a client
// of its exported functions, and prints the named flow parameter
// interpolated at each point, in SI.
#pragma once

// Exit codes: 0 every point has a value, 1 the file could not be loaded or
// a point has none, 2 bad usage or an unknown parameter.
int Probe(int argc, char** argv);

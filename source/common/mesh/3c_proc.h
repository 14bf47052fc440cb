// The mesh processing after reading: turns the mesh that was read (or that
// the mesh generator handed over) into the solver's face structure and
// checks it.
#pragma once

#include <cstdint>

// The processing mode while process_mesh runs in a mode other than 0
// (1: the mesh is built from the cell anatomizer's base topology); 0
// otherwise. Other modules consult it.
extern int32_t ProcessMeshMode;

// `mode` is slot 8 of the solver's integer settings. 1 on success.
int process_mesh(int32_t mode);

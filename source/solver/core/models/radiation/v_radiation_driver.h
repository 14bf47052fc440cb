// The radiation entry points of the main loop.
#pragma once

#include <string>

// Before the iteration loop: reads the parameters and prepares the
// radiation data (at iteration 0, or at the iteration radiation starts).
// Returns 1; a failed preparation leaves no scopes.
int RadiationStartup();
// After a mesh refinement: the data for the new mesh; 0 when it failed.
int RadiationReinit();
// Every iteration: the radiosity of every scope and the per-face results.
// Returns 1.
int RadiationStep();
// The radiation heat balance of a wall face at temperature T for the heat
// inputs: its absorbed and emitted power and its emission coefficient,
// from its cluster (0 unless a wall, absorber or ambient cluster); off
// when the radiation data is not valid.
struct FaceRadiation;
struct FACE_W;
FaceRadiation face_radiation_of(const FACE_W* face, double T);
// The per-face radiation results of a results file (block 125) into the
// radiation data; 0 when the file holds none that fits the mesh.
int ReadRadResults(const std::string& path);
// Frees the radiation data and with it the stored ray-set files.
void free_radiation_data();

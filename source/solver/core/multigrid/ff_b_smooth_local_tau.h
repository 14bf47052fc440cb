// Smoothing of the local time steps of a steady run: the steps scaled by
// the inverse cell size may not exceed twice the scaled step of any cell
// in a cell's structure-B row; the limited values are then averaged by
// volume over each row and scaled back. Called by the time-step definition
// when no subdomain rotates.
#pragma once

// Smooths dt (one step per fluid cell) in place, the rows read from the
// cells' a-faces (structure B need not be made); leaves dt unchanged when
// the work arrays cannot be had.
void smooth_local_tau(double* dt);
// Allocates the six work arrays; 1, or 0 after the allocation message.
int alloc_smooth_local_tau();
// The limiting iterations; returns how many were made (at most 120).
int propagate_tau_limit();

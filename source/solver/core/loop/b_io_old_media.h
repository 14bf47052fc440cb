// The media behind the values of a results file of an older release.
//
// The older cv records lack some of the values the run's layout holds (the
// turbulence or species values of a run that did not solve them, the
// energy of one without heat). While the file is converted the subdomains
// have no substances yet, so the conversion only notes, per fluid cv,
// which primary values its record did not hold; once the substances are
// assigned those values come from the medium: from the initial state of
// the cv (the project's initial data) at the cv's own density, the energy
// of an incompressible run as its total energy density, and then the
// derived values from the completed state.
//
// An older file keeps the porous share of a cell; the run keeps the porous
// volume, so the share is scaled by the cv's volume.
//
// An older file numbers every solid cv; the run leaves out those through
// none of whose faces heat passes, and the conversion leaves the same ones
// out.
#pragma once

#include <cstdint>

struct CV;
struct SUBDOMAIN;

// Points the results library's conversion hooks (OldStateCompletion,
// OldPorousFactor, OldSolidExcluded) at this module and forgets what an
// earlier read noted; the run calls it before it reads its start file.
void bind_old_file_media();
// The hooks themselves.
void note_old_state(const CV* cv, const SUBDOMAIN* region, double* state, const uint8_t* stored);
double old_porous_volume_factor(const CV* cv);
// A solid cv that passes heat through none of its faces. While the run
// knows no solid materials it leaves nothing out, since every cell would
// then look insulating.
bool old_solid_left_out(const CV* cv);
// Fluid cvs whose noted values are still to be completed.
int32_t old_states_pending();
// Completes the noted values of every fluid cv that has a subdomain and
// values, from its medium, and forgets them. Returns the number completed.
int32_t complete_old_states();
// Forgets what was noted (tests, and the end of a run).
void b_io_old_media_reset();

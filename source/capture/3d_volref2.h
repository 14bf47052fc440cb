// The fluid-channel refinement of a fluid geometry: pass by pass and level
// by level, the bricks across narrow channels are refined until each
// channel has the cells its settings ask for, then (when the configuration
// asks for it) the bricks at the model's openings.
//
// Marks near locally refined volumes: after the capture, the level marks
// that local volume settings left on bricks are evened out between face
// neighbours and then spread, layer by layer, through the fluid, so that
// the following steps can treat the bricks near those volumes.
#pragma once

// The channel passes up to the highest channel level of the settings;
// false when the stop flag ended them, else true.
bool refine_fluid_channels();
// Refines the cut bricks at the project's openings (advanced option 4) to
// the level of the refined channel bricks beside them whose channel does
// not run into the brick's side; false when the stop flag ended the
// capture of the new bricks. Without openings nothing changes.
struct IQVProject;
bool refine_at_openings(IQVProject* project);

// Numbers the leaves, evens out and spreads the `mark_level` values, logs
// the time taken and publishes the cell counts.
void mark_bricks_near_vol_refd();

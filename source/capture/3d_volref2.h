// Marks near locally refined volumes: after the capture, the level marks
// that local volume settings left on bricks are evened out between face
// neighbours and then spread, layer by layer, through the fluid, so that
// the following steps can treat the bricks near those volumes.
#pragma once

// Numbers the leaves, evens out and spreads the `mark_level` values, logs
// the time taken and publishes the cell counts.
void mark_bricks_near_vol_refd();

// A wall plane with a thermal near-wall layer in every control volume of
// the loaded field, for tests whose own headers cannot see the wall store
// (the section records' plain c_array clashes with the store's template).
#pragma once

namespace evaltest {

// The wall triangle x = wall_x across the whole cube and, in every cv, a
// thermal layer record of the given thickness and wall temperature.
bool give_thermal_layer(float wall_x, float thickness, float wall_temperature);
void release_thermal_layer();

}  // namespace evaltest

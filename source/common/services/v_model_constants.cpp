// Settings completion after reading: the slots of a_arr that follow from
// others.
#include "common/services/v_model_constants.h"

#include "common/settings/run_slots.h"

void init_model_constants(double* a_arr) {
  a_arr[a_slot::kModelFlag] = a_arr[a_slot::kTurbulentViscosity] != 0.0 ? 1.0 : 0.0;
  if (a_arr[219] == 8.8) a_arr[219] = 1.138;
  a_arr[258] = (a_arr[217] != 0.0 && a_arr[218] != 0.0) ? a_arr[a_slot::kTurbulentViscosity] / (a_arr[217] * a_arr[218]) : 33.6;
}

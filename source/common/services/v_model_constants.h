// The completion of the solver's real settings after a results file was
// read: values derived from other slots of a_arr.
#pragma once

void init_model_constants(double* a_arr);

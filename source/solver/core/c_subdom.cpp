/*
 * Defines the solver's global cell lists, counts and index maps, empty until filled elsewhere.
 */
#include "solver/core/c_subdom.h"

CV** pFCV = nullptr;
int32_t nFCV = 0;
CV** pSCV = nullptr;
int32_t nSCV = 0;
int32_t* skip_domain[FLOWPAR_MAX] = {};
int32_t* glob_to_loc[FLOWPAR_MAX] = {};
int32_t nflowpar = 0;
int32_t nSolidSubdom = 0;
double* FluidTemperature = nullptr;

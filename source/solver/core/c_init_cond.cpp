/*
 * Defines the shared pointers to the boundary rows and per-opening arrays, all null until they are
 * allocated.
 */
#include "solver/core/c_init_cond.h"

double** fw_U = nullptr;
uint8_t* InletBC = nullptr;
double* hwn_fo = nullptr;
double* Uwn_fo = nullptr;
double* rhs_d_BC = nullptr;
double** p_fo = nullptr;
double** p_frw = nullptr;
int8_t* WType_fo_orig = nullptr;
uint8_t* FanType_fo = nullptr;
uint8_t* Replace_11_4 = nullptr;
double* Vnew_fo = nullptr;
double* V_AP_fo = nullptr;

#include "solver/core/c_init_cond.h"

double** fw_U = nullptr;
uint8_t* InletBC = nullptr;
double* hwn_fo = nullptr;
double* Uwn_fo = nullptr;
double* rhs_d_BC = nullptr;

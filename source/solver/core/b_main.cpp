#include "solver/core/b_main.h"

int32_t CurrentIteration = 0;
double TimeStep = 0.0;
int32_t Flag_ReMeshering = 0;

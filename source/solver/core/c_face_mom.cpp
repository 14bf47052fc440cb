/*
 * Holds the storage of the face mass flux pointer, initially null.
 */
#include "solver/core/c_face_mom.h"

double* Mf = nullptr;

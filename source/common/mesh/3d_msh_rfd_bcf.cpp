#include "common/mesh/3d_msh_rfd_bcf.h"

SRefFacesSet RefFacesData;
SRefFacesSet RefFacesData_Rad;

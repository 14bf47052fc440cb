// Reference-face data of the w-faces: for every face that separates two
// control volumes, the triangles of the body surface it stands for, with
// their weights. The mesh statistics count them; the results file stores
// them (blocks 404 and 412); the radiation model keeps a set of its own.
#pragma once

#include <cstdint>

#include "common/mesh/3d_msh_rfd.h"

// One face's reference faces (the record of 3d_msh_rfd.h).
using SRefFacesData = RefFaceData;

// One record per w-face id of the fs, ff and ss faces.
struct SRefFacesSet {
  SRefFacesData* items = nullptr;
  int32_t count = 0;
};

extern SRefFacesSet RefFacesData;
extern SRefFacesSet RefFacesData_Rad;

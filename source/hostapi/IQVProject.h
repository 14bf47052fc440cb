// The main add-in's project object, through which the solver and the mesh
// generator read the project. IID {7197CC3F-1029-4C78-A279-C9AACBC0BF7D}.
// Each method is commented with its slot number; no code depends on a vtable
// position.
#pragma once

#include "platform/com/unknwn.h"

// {7197CC3F-1029-4C78-A279-C9AACBC0BF7D}
inline constexpr IID IID_IQVProject = {0x7197CC3F, 0x1029, 0x4C78,
                                       {0xA2, 0x79, 0xC9, 0xAA, 0xCB, 0xC0, 0xBF, 0x7D}};

struct IMonitor;

struct IQVProject : IUnknown {
  // --- slots used by the host channel and calculation control ---

  // --- slots used by model intake, mesh capture and the mesh core ---
};

// The post type library: the one description of the post-processor's dual
// interfaces, by LIBID and version. The post-processor carries no copy of
// it and never registers it; the host registers the module that serves it
// (libQVPostTLB.so in the bin folder) before it starts the post-processor.
#pragma once

#include "platform/com/guid.h"
#include "platform/win/wintypes.h"

// {34F45D99-BF36-4E4F-AA00-9CD03D5C290A}
inline constexpr GUID LIBID_QVPostLib = {0x34F45D99, 0xBF36, 0x4E4F,
                                         {0xAA, 0x00, 0x9C, 0xD0, 0x3D, 0x5C, 0x29, 0x0A}};
inline constexpr WORD kQVPostLibMajor = 1;
inline constexpr WORD kQVPostLibMinor = 0;

// The type-library module's file in the bin folder.
inline constexpr const char* kQVPostTypeLibFile = "libQVPostTLB.so";

// The post type library: its identity and version.
#pragma once

#include "platform/com/guid.h"

// {34F45D99-BF36-4E4F-AA00-9CD03D5C290A}
inline constexpr GUID LIBID_QVPostLib = {0x34F45D99, 0xBF36, 0x4E4F,
                                         {0xAA, 0x00, 0x9C, 0xD0, 0x3D, 0x5C, 0x29, 0x0A}};
inline constexpr unsigned short kQVPostLibMajor = 1;
inline constexpr unsigned short kQVPostLibMinor = 0;

// The picture and table actions of VIEWER_main that the pictures module
// draws: 0 the section picture, 1 the figure, 2 the placeholder, 3 the plot along the zoom axis, 4 the
// integrals table or picture, 5 the force distribution table, 8 and 9 the
// wall distribution tables, 12 the plot along a line. The actions that draw a
// TIFF leave it re-written with LZW compression at the picture output path.
#pragma once

#include <cstdint>

// A developer's check of the re-writer: while this environment variable
// names a file, the actions copy their uncompressed picture there before it
// is re-written (`tevlor picture --keep-raw`).
inline constexpr char PICTURE_KEEP_RAW_VARIABLE[] = "QV_KEEP_RAW_PICTURE";

// 1 done, 0 failed; PICTURE_ACTION_NOT_HERE for an action drawn elsewhere.
inline constexpr int32_t PICTURE_ACTION_NOT_HERE = -1;
int32_t run_picture_action(int32_t action);

/*
 * Decides by one case-insensitive comparison whether two results tags are equal.
 */
#include "post/plots/FrameVisibility.h"

#include "platform/win/wtext.h"

bool IsCurrentFrameTag(std::wstring_view frameTag, std::wstring_view currentTag) {
  return qv::wcsicmp_qv(frameTag, currentTag) == 0;
}

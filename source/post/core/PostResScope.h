// The resource scope of the post-processor: every text, dialog and bitmap of
// the module is taken from its resource library RARIDU_vid (a string table
// in the language folder) while that library is the module's resource
// handle. The scope holds one recursive lock, so the host's thread and the
// module's worker threads take turns; a nested enter on one thread keeps the
// handle saved by the first, and the first leave restores it.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

// Enters the lock (always, also when 0 is returned); saves the module's
// resource handle when none is saved; 1 when the resource library is loaded
// and now the module's resource handle, else 0.
int EnterPostResScope();
// Restores a saved handle (and forgets it); leaves the lock; 1 when a
// handle was restored.
int LeavePostResScope();

// The module's resource library (null when not loaded).
HINSTANCE GetPostResourceLibrary();
void SetPostResourceLibrary(HINSTANCE library);

// Enter on construction, leave on destruction.
class CPostResScope {
 public:
  CPostResScope() : loaded_(EnterPostResScope() != 0) {}
  ~CPostResScope() { LeavePostResScope(); }
  CPostResScope(const CPostResScope&) = delete;
  CPostResScope& operator=(const CPostResScope&) = delete;
  bool loaded() const { return loaded_; }

 private:
  bool loaded_;
};

// Text `id` of the resource library, loaded inside the scope; empty when the
// library is not loaded or has no such text.
std::wstring LoadPostString(unsigned id);

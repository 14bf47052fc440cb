// The one rule of the dialogs for failing grid calls: a grid call that
// fails throws qv::ui::CGridError (as the grid's automation interface
// raises its COM error). A message handler runs its grid work through
// GridGuard: the work ends where the call failed, the handler's name and
// the HRESULT go to the module journal, and the dialog stays open and
// usable as the call left it. No exception leaves a handler.
#pragma once

#include <utility>

#include "platform/ui/grid.h"
#include "post/core/PostJournal.h"

// True when `work` ran to its end.
template <class F>
bool GridGuard(const char* handler, F&& work) {
  try {
    std::forward<F>(work)();
    return true;
  } catch (const qv::ui::CGridError& error) {
    PostJournal("%s: grid call failed, HRESULT 0x%08X\n", handler, static_cast<unsigned>(error.Error()));
    return false;
  }
}

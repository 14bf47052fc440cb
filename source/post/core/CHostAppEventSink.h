// The host application's event sink: the one sink the module connects to
// the host application at start-up. It learns of documents being opened,
// made and activated, and of the application's end, and keeps the
// document map in step: an opened or first-met part or assembly gets its
// record, the active document's record becomes the active one. While the
// main add-in has set the template-document flag every handler does
// nothing.
//
// The host gets each handler's BOOL answer as the event's result.
#pragma once

#include <span>

#include "platform/com/bstr.h"
#include "post/core/HandleEvents.h"

class CHostAppEventSink : public swEventSink {
 public:
  // Event 5: the active model document changed. 0.
  BOOL OnActiveModelDocChange();
  // Event 4: the active document changed; a document without a record is
  // attached as an opened one. 1 when the host has no active document,
  // else 0.
  BOOL OnActiveDocChange();
  // Event 1: a file was opened (its name is not used); also called once at
  // start-up for a document open before the module. 0.
  BOOL OnFileOpen(BSTR fileName);
  // Event 2: a new document: the host's active document gets its record.
  BOOL OnFileNew();
  // Event 3: the host is closing: the sink lets the application go and
  // deletes itself.
  BOOL OnDestroy();

 protected:
  std::span<const EventEntry> GetEventTable() const override;
};

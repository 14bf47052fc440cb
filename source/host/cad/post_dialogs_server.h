// The stand-in post-dialogs server (CLSID_QVPostDialogsX): a scripted
// object that records every call it gets, in order, and answers the stop
// requests and the pick queries from its script. The host registers its
// class factory in the process's class registry before it starts the
// post-processor, which creates the object by class identifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/IQVPostDialogs.h"

namespace qv::host {

// What the scripted object answers.
struct SPostDialogsScript {
  int32_t stopAtQuery = 0;  // the stop query (counted from 1) that asks to stop; 0: none does
  bool rayPick = false;     // the ray-pick query
  bool tracking = false;    // the tracking query
  bool pickAccepted = true; // the answer to the picked points
};

// The script every object made from now on answers by.
void set_post_dialogs_script(const SPostDialogsScript& script);
// The source and target files the results-to-mesh conversion dialog
// answers (UTF-8); an empty target (the default) cancels it.
void set_post_dialogs_conversion(const std::string& source, const std::string& target);
// The calls the process's post-dialogs objects got, oldest first: the
// method's name and its arguments ("ProgressPosition 40", "SetPostDoc
// doc", "SetPostDoc null").
std::vector<std::string> post_dialogs_calls();
void clear_post_dialogs_calls();

// A new object with one reference (for callers that need no registry).
IQVPostDialogs* create_post_dialogs();

// Registers the class factory; the cookie goes to the revoke. False when
// the registry refused it.
bool register_post_dialogs_server(DWORD* cookie);
void revoke_post_dialogs_server(DWORD cookie);

}  // namespace qv::host

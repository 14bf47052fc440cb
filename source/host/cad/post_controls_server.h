// The stand-in post-controls server (CLSID_QVPostControls): the progress
// bar of a post document's long operations, drawn on the terminal as one
// line that is rewritten in place ("[#####     ]  50 %  text"). It records
// its calls as the post-dialogs server does and answers the stop queries
// from its script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostapi/IQVPostControls.h"

namespace qv::host {

struct SPostControlsScript {
  int32_t stopAtQuery = 0;  // the second stop query (counted from 1) that asks to stop; 0: none does
  std::FILE* terminal = nullptr;  // where the bar is drawn; null: standard error when it is a terminal
};

void set_post_controls_script(const SPostControlsScript& script);
// The file the results selection answers (UTF-8, stored form); empty (the
// default): the selection is cancelled.
void set_post_controls_results_choice(const std::string& path);
// As the host's user who accepts the results dialog: without a scripted
// choice the offered file is taken, and a selection of mode 0 (load) or 2
// (select) is loaded into the post document through its interface (slot
// 151). Off by default; `tevlor post` switches it on.
void set_post_controls_accepts_offer(bool accepts);
// "ProgressStart", "ProgressPosition 40", "ProgressText 1 Cutting bodies",
// "SelectResults 2 OFFERED" (the offered file, "-" for none), ...
std::vector<std::string> post_controls_calls();
void clear_post_controls_calls();

// The bar's line for a position and a text, 20 cells wide.
std::string progress_bar_line(int32_t percent, const std::string& text);

IQVPostControls* create_post_controls();
bool register_post_controls_server(DWORD* cookie);
void revoke_post_controls_server(DWORD cookie);

}  // namespace qv::host

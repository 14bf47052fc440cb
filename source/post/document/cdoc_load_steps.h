// What the results loading steps share: the journal line of a refresh
// step whose part of the post-processor is not built yet, and the main
// add-in's display of the results state in the host.
#pragma once

#include <cstdint>

class CDoc;

// "LoadResults: <step> is not available in this build" in the module
// journal; the load goes on.
void LoadStepNotBuilt(const char* step);
// ShowHidePostItem (the host model document, loaded, -1) of the main
// add-in, then its HideAllBC when asked.
void ShowResultsInHost(CDoc* doc, int32_t loaded, bool hideBoundaryConditions = true);

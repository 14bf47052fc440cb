// The current user's options of the results display and of mesh handling,
// the results font, the analysis-check settings record and the
// face-averaging switch, kept under HKEY_CURRENT_USER\SoftName().
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/logfont.h"

// Display and mesh options. A getter returns the stored number, or the
// default when none is stored; the two mesh getters also store the default
// then. A setter returns 1 when the number was stored.
int32_t GetAdvancedMeshSettings();
int SetAdvancedMeshSettings(int32_t value);
int32_t GetCheckBasicMesh();
int SetCheckBasicMesh(int32_t value);
int32_t GetDisplayWhileDynamic();
int SetDisplayWhileDynamic(int32_t value);
int32_t GetDisplayBoundaryLayer();
int SetDisplayBoundaryLayer(int32_t value);
int32_t GetUseSWGeometry();
int SetUseSWGeometry(int32_t value);
int32_t GetProcessResults();
int SetProcessResults(int32_t value);
int32_t GetHideGeomForSolidPlots();
int SetHideGeomForSolidPlots(int32_t value);
int32_t GetInterpolateResults();
int SetInterpolateResults(int32_t value);
int32_t GetApplyLighting();
int SetApplyLighting(int32_t value);
int32_t GetAdvancedLighting();
int SetAdvancedLighting(int32_t value);
// Limited to 1..100 both ways.
int32_t GetGlyphResolution();
int SetGlyphResolution(int32_t value);

// The results font: height, weight and face name of the record. A stored
// field replaces the record's; a missing one leaves it. 0 for no record.
int GetResultsFont(LOGFONTW* font);
int SetResultsFont(const LOGFONTW* font);

// The analysis-check settings, stored under "\\IDISettings" in this order.
struct SIDISettings {
  int32_t StopGoalsConv = 0;
  int32_t CheckOnPhaseTrans = 0;
  int32_t CheckMaxVelLiq = 0;
  int32_t CheckHighSpeed = 0;
  int32_t FCExp = 0;
  int32_t APD = 0;
  int32_t REBUILD = 0;
};

// Reads the record (and the text "MSACCESS"); on a user without the record,
// stores the caller's record and text as the defaults. 1 when all was read
// or the defaults were stored, else 0.
int GetIDISettings(SIDISettings* settings, std::wstring* text);
int SetIDISettings(const SIDISettings* settings, const std::wstring* text);
int LoadIDISettings(SIDISettings* settings);

// 1 when the face-averaging switch holds the text "1" or its key is missing.
int GetFaceAveraging();

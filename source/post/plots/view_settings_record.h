// The stored view-settings record of documents of the record format. Its
// layout changed often: the oldest versions stored parameters by number
// and kept fixed tables that later ones replaced by maps; those are read
// and dropped. The blocks of display words are kept as 32-bit words in
// stream order (ints and floats by their bit patterns), since they are
// carried whole into the view-settings feature.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "post/plots/plot_records.h"
#include "post/plots/stored_records.h"

// A block of 32-bit words, each an int or a float's bit pattern.
template <size_t N>
struct TRecordWords {
  float GetFloat(size_t i) const { return std::bit_cast<float>(words[i]); }
  void SetFloat(size_t i, float f) { words[i] = std::bit_cast<uint32_t>(f); }
  void Serialize(CArchive& ar, size_t first = 0, size_t count = N) {
    for (size_t i = first; i < first + count; ++i) ar.Exchange(words[i]);
  }

  uint32_t words[N] = {};
};

struct TViewSettingsData : CObject, TPlotRecordHeader, TPlotRecordScales {
  TViewSettingsData();
  void Serialize(CArchive& ar) override;

  CMapStringToValue contoursMin, contoursMax;
  std::wstring contoursParam;
  int32_t contourInts[2] = {30, 5};
  CMapStringToValue isolinesMin, isolinesMax;
  std::wstring isolinesParam;
  int32_t isolineInt = 20;
  int32_t isolineFlag = 0;
  CMapStringToValue vectorsMin, vectorsMax;
  std::wstring vectorsParam;
  int32_t vectorInt = 0;
  int32_t vectorFlag = 0;
  double vectorDouble = 20.0;
  int32_t vectorSecondFlag = 1;
  CMapStringToIsosurface isosurfaceValues;
  std::wstring isosurfaceParam;
  int32_t isosurfaceFlag = 0;
  int32_t isosurfaceInt = 255;
  double clipBox[6] = {};
  double clipDouble = 0.0;
  // int 0, int 1, int 256, float 1.0, int 1, six ints 1, 0, 1, 0, 1, 0.
  TRecordWords<11> displayOptions;
  // int 256, float 0.4, int 0, int 0, float 1.0, float 10.0.
  TRecordWords<6> firstFont;
  std::wstring firstFontFace = L"Arial";
  // int 0, int 256, float 1.0, float 10.0.
  TRecordWords<4> secondFont;
  std::wstring secondFontFace = L"Arial";
  // 31 ints 0, floats -10, 10, -10, 10, float 1.0, int 1, four ints 0.
  TRecordWords<41> item18Block;
  int32_t extraIntA = 1;
  int32_t extraIntB = 0;
  // 28 words; see the constructor.
  TRecordWords<28> item20Block;
  int32_t viewOptionWords[3] = {1, 0xFFFFFF, 0};
};

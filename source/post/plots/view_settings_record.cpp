/*
 * Gives the view-settings record its defaults and carries it through an archive in any of its
 * layouts. The constructor fills the word blocks from typed tables; Serialize then follows a
 * single stream order, in which version tests add newer items and pass over old tables. Storing
 * works with version 302, so the skipping and deriving branches run only on loading. Items that an
 * old stream lacks keep their defaults, except the item-20 words and font sizes that are derived
 * from the item-18 scale.
 */
#include "post/plots/view_settings_record.h"

namespace {

// Word kinds of the blocks: 'i' an int, 'f' a float.
struct Word {
  char kind;
  double value;
};

// N is deduced from both arguments, so a table whose length differs from its block does not
// compile.
template <size_t N>
void set_words(TRecordWords<N>& block, const Word (&init)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (init[i].kind == 'f') {
      block.SetFloat(i, static_cast<float>(init[i].value));
    } else {
      // Going through int64_t keeps a negative table value well defined: -1 would become
      // 0xFFFFFFFF, while a direct conversion from double to uint32_t would be undefined.
      block.words[i] = static_cast<uint32_t>(static_cast<int64_t>(init[i].value));
    }
  }
}

constexpr Word kDisplayOptions[11] = {{'i', 0}, {'i', 1}, {'i', 256}, {'f', 1.0}, {'i', 1},
                                      {'i', 1}, {'i', 0}, {'i', 1},   {'i', 0},   {'i', 1},
                                      {'i', 0}};
constexpr Word kFirstFont[6] = {{'i', 256}, {'f', 0.4}, {'i', 0},
                                {'i', 0},   {'f', 1.0}, {'f', 10.0}};
constexpr Word kSecondFont[4] = {{'i', 0}, {'i', 256}, {'f', 1.0}, {'f', 10.0}};
constexpr Word kItem20[28] = {
    {'f', 1.0}, {'i', 0xFF0000}, {'f', 1.0}, {'i', 0x4C3333}, {'f', 0.3}, {'i', 0},
    {'f', 1.0}, {'f', 1.0},      {'f', 1.0}, {'f', 1.0},      {'f', 1.0}, {'i', 1},
    {'i', 120}, {'i', 70},       {'i', 25},  {'i', 50},       {'i', 10},  {'i', 10},
    {'i', 15},  {'i', 0},        {'i', 150}, {'i', 150},      {'i', 0xFFFFFF},
    {'f', 0.8}, {'i', 0},        {'f', 0.8}, {'i', 255},      {'f', 1.0}};

// The float of the item-18 block after its four range floats.
constexpr size_t kItem18Scale = 35;
// The last number of each font record: its size.
constexpr size_t kFirstFontSize = 5;
constexpr size_t kSecondFontSize = 3;

// Before 78 parameters were stored by number: read and dropped.
void exchange_param(CArchive& ar, int32_t v, std::wstring& name) {
  // On the old path the name keeps the value it had, as a number can't be turned into a name here.
  if (v >= 78) {
    ar.Exchange(name);
  } else {
    ar.Skip(sizeof(int32_t));
  }
}

// The table that versions before 78 kept in place of the range maps.
uint64_t old_range_table_bytes(int32_t v) { return v < 48 ? 2000 : v < 74 ? 3200 : 6400; }

// The isosurface table of versions before 78: rows of 16 levels, then
// one int per row.
uint64_t old_isosurface_table_bytes(int32_t v) {
  // Version 47 gives 50 * 16 * 4 + 50 * 4 = 3400 bytes, version 50 gives 6600 and version 75 gives
  // 13200.
  const uint64_t rows = v < 74 ? 50 : 100;
  const uint64_t level_bytes = v < 48 ? sizeof(float) : sizeof(double);
  return rows * 16 * level_bytes + rows * sizeof(int32_t);
}

// The list's length varies, so it has to be read in full to reach the next item; a fixed skip
// would not do.
void drop_text_list(CArchive& ar) {
  CStringValueList dropped;
  SerializeList(ar, dropped);
}

// Versions before 29 stored no item-20 words: they follow the item-18
// scale, and so do the two font sizes.
void derive_item20(TViewSettingsData& r) {
  // Must run after the item-18 block is read. Versions before 24 have no such block, so a fresh
  // record uses the constructor's 1.0 here, and its first font size drops from 10.0 to 0.5.
  const float f = r.item18Block.GetFloat(kItem18Scale);
  // The word numbers count from 1, so this sets indexes 0, 8, 9 and 10.
  for (size_t word : {1, 9, 10, 11}) r.item20Block.SetFloat(word - 1, f);
  r.item20Block.SetFloat(8 - 1, f * 0.5f);
  r.firstFont.SetFloat(kFirstFontSize, f * 0.5f);
  r.secondFont.SetFloat(kSecondFontSize, static_cast<float>(f * 0.8));
}

}  // namespace

TViewSettingsData::TViewSettingsData() {
  name = L" ";
  author = L" ";
  set_words(displayOptions, kDisplayOptions);
  set_words(firstFont, kFirstFont);
  set_words(secondFont, kSecondFont);
  set_words(item20Block, kItem20);
  for (uint32_t& w : item18Block.words) w = 0;
  item18Block.SetFloat(31, -10.0f);
  item18Block.SetFloat(32, 10.0f);
  item18Block.SetFloat(33, -10.0f);
  item18Block.SetFloat(34, 10.0f);
  item18Block.SetFloat(kItem18Scale, 1.0f);
  item18Block.words[36] = 1;
}

void TViewSettingsData::Serialize(CArchive& ar) {
  const int32_t v = SerializeRecordVersion(ar);
  ar.Exchange(created).Exchange(vectorSecondFlag).Exchange(order);
  ar.Exchange(isolineInt).Exchange(isolineFlag);
  exchange_param(ar, v, isolinesParam);
  ar.Exchange(modified).Exchange(name).Exchange(contourInts[1]).Exchange(contourInts[0]);
  exchange_param(ar, v, contoursParam);
  ar.Exchange(author).Exchange(vectorInt).Exchange(vectorFlag);
  exchange_param(ar, v, vectorsParam);
  ExchangeWidened(ar, vectorDouble, v >= 59);
  // For version 47 these three steps pass over 2000 bytes, then 8 bytes, then the text list.
  if (v < 78) ar.Skip(old_range_table_bytes(v));
  if (v < 48) ar.Skip(2 * sizeof(int32_t));
  if (v < 78) drop_text_list(ar);
  if (v >= 24) {
    if (v >= 78) {
      SerializeMap(ar, isosurfaceValues);
    } else {
      ar.Skip(old_isosurface_table_bytes(v));
    }
    exchange_param(ar, v, isosurfaceParam);
    ar.Exchange(isosurfaceFlag).Exchange(isosurfaceInt).Exchange(clipBox).Exchange(clipDouble);
    displayOptions.Serialize(ar);
    firstFont.Serialize(ar);
    ar.Exchange(firstFontFace);
    secondFont.Serialize(ar);
    ar.Exchange(secondFontFace);
    item18Block.Serialize(ar);
  }
  if (v >= 26) ar.Exchange(extraIntA);
  if (v >= 29) {
    // The 28 words are split as 11 and 17. Versions 29 to 32 hold just the first part, so the
    // other 17 keep their defaults.
    item20Block.Serialize(ar, 0, 11);
  } else {
    derive_item20(*this);
  }
  if (v >= 33) item20Block.Serialize(ar, 11, 17);
  if (v >= 35) ar.Exchange(coordSysId).Exchange(coordSysName).Exchange(scaleRecords);
  if (v >= 51) ar.Exchange(extraIntB).Exchange(viewOptionWords[0]);
  if (v >= 53) ar.Exchange(viewOptionWords[1]).Exchange(viewOptionWords[2]);
  if (v >= 109) SerializeSpareInt(ar);
  // The maps close the stream, each pair with its maximum before its minimum, the reverse of the
  // declaration order.
  if (v >= 78) {
    for (CMapStringToValue* m :
         {&isolinesMax, &isolinesMin, &contoursMax, &contoursMin, &vectorsMax, &vectorsMin}) {
      SerializeMap(ar, *m);
    }
  }
}

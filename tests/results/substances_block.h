// Block 124 (the substances) written by hand: fluids named "Water" and
// solids named "Steel" whose fields hold recognisable values.
#pragma once

#include <string>
#include <vector>

#include "results/hand_blocks.h"

namespace resultstest {

inline void put_text(SItemWriter* w, const std::u16string& s) {
  w->put<int32_t>(s.empty() ? 0 : static_cast<int32_t>(2 * s.size() + 2));
  if (s.empty()) return;
  for (char16_t c : s) w->put<uint16_t>(c);
  w->put<uint16_t>(0);
}

// A table of n points: arguments base + i, values 10 x (base + i).
inline void put_table(SItemWriter* w, int32_t n, double base) {
  w->put<int32_t>(n);
  for (int i = 0; i < n; ++i) w->put<double>(base + i);
  for (int i = 0; i < n; ++i) w->put<double>(10.0 * (base + i));
}

inline void put_fluid(SItemWriter* w, const std::u16string& name) {
  put_text(w, name);
  w->put<int32_t>(100);
  for (int t = 0; t < 4; ++t) {  // conductivity, viscosity, heat capacity, Prandtl
    w->put<double>(0.5 + t);
    put_table(w, t == 2 ? 3 : 0, 300.0);
  }
  w->put<double>(1.4);    // gamma
  w->put<double>(0.029);  // molar mass
  w->put<double>(373.0);
  put_table(w, 2, 1e5);   // boiling point
  w->put<double>(273.0);
  put_table(w, 0, 0.0);   // freezing point
  for (int i = 0; i < 3; ++i) w->put<double>(600.0 + i);
  w->put<double>(0.7);
  put_table(w, 0, 0.0);   // second Prandtl-kind table
  w->put<double>(998.0);
  put_table(w, 1, 280.0); // density
  w->put<int32_t>(1);     // Tait form
  w->put<double>(101325.0);
  for (int t = 0; t < 3; ++t) {
    w->put<double>(7.0 + t);
    put_table(w, t == 1 ? 2 : 0, 290.0);
  }
  for (int i = 0; i < 12; ++i) w->put<double>(i);
  for (int a = 0; a < 8; ++a) {
    w->put<int32_t>(a == 7 ? 2 : 0);
    if (a == 7) {
      w->put<double>(-1.0);
      w->put<double>(-2.0);
    }
  }
  w->put<double>(123.0);  // no field of the record
}

inline void put_solid(SItemWriter* w, const std::u16string& name, const std::u16string& guid) {
  put_text(w, name);
  put_text(w, guid);
  w->put<double>(7800.0);
  w->put<double>(45.0);
  w->put<double>(-9.0);  // no field of the record
  put_table(w, 2, 200.0);
  w->put<double>(460.0);
  put_table(w, 0, 0.0);
  w->put<double>(46.0);
  put_table(w, 0, 0.0);
  w->put<double>(47.0);
  put_table(w, 1, 250.0);
}

// Each fluid region's list of fluid indices ends the block; by default one
// region with fluid 0.
inline std::vector<unsigned char> substances_block(bool big_endian, int32_t fluids = 1, int32_t solids = 1,
                                                   const std::vector<std::vector<int32_t>>& regions = {{0}}) {
  SItemWriter w(big_endian);
  w.put<int32_t>(7);
  w.put<int32_t>(fluids);
  for (int i = 0; i < fluids; ++i) put_fluid(&w, u"Water");
  w.put<int32_t>(solids);
  for (int i = 0; i < solids; ++i) put_solid(&w, u"Steel", u"5c7f3e2a-1b2c-4d5e-8f90-a1b2c3d4e5f6");
  w.put<int32_t>(static_cast<int32_t>(regions.size()));
  for (const auto& listed : regions) {
    w.put<int32_t>(static_cast<int32_t>(listed.size()));
    for (int32_t index : listed) w.put<int32_t>(index);
  }
  return block_bytes(124, w.bytes, big_endian);
}

}  // namespace resultstest

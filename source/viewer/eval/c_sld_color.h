// Uniform-colour classification of cells for the section builder: with a
// limited number of colour bands, a cell whose whole value range falls
// into one band is drawn as one flat polygon. CSolidColor answers per cell
// whether that is so and which band, and remembers the answer for the
// rest of the build. One object for the fill and one for the isolines.
#pragma once

#include <cstdint>

class CVisualizationParameter;
struct CV;
struct FACE_W;

class CSolidColor {
 public:
  // With `off` every question answers band 0. The parameter must hold
  // values of fluid (location 1) or solid (location 2) cells; otherwise, or
  // without such cells, the object is failed and answers -1.
  CSolidColor(CVisualizationParameter* parameter, double min, double max, double density, int32_t levels, uint8_t off);
  ~CSolidColor();
  CSolidColor(const CSolidColor&) = delete;
  CSolidColor& operator=(const CSolidColor&) = delete;

  // The band 0 .. levels - 1 when the cell's values all fall into one band;
  // -1 when they do not, for a cell without index or outside the
  // parameter's cells, or when failed; 0 when switched off.
  int32_t ClassifyCell(const CV* cell);
  // Face-valued parameters are never classified: -1 (0 when switched off).
  int32_t ClassifyFace(const FACE_W* face) const;

  int32_t failed = 0;
  uint16_t* index_in_palette = nullptr;  // band per cell, 0xFFFF until known
  uint8_t* marker = nullptr;             // 0 not classified, 1 uniform, 2 not uniform
  int32_t count = 0;                     // cells of the parameter's kind
  double min = 0, max = 0, density = 0;
  int32_t levels = 0;
  CVisualizationParameter* parameter = nullptr;  // not owned
  uint8_t off = 0;

 private:
  int32_t Band(double value) const;
};

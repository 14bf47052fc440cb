/*
 * Turns one post-processor feature into the text of a single JSON object. FeatureFieldsJson
 * serializes the feature into memory to learn its stream length, then tests its class and lets the
 * helpers for that class append their fields around those of the plot base. The helpers write into
 * a CJsonObject passed by reference, so the order of the calls is the order of the fields in the
 * text. Nested objects and arrays are first built as finished strings and then inserted with Raw.
 * No state is kept between calls.
 */
#include "post/document/feature_dump.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/win/wtext.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CQVPostWallTref.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/render/CMediaData.h"
#include "post/tasks/CXYData.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Writes "name": value pairs of one object.
class CJsonObject {
 public:
  // The adders all end in Raw and return the object itself, which is what lets calls be chained.
  CJsonObject& Text(const char* name, const std::wstring& value) { return Raw(name, Escaped(qv::to_utf8(value))); }
  CJsonObject& Int(const char* name, int64_t value) { return Raw(name, std::to_string(value)); }
  // JSON has no notation for infinity or NaN, so those become null. Seventeen significant digits
  // are enough to read the same double back, at the price of text such as 0.10000000000000001 for
  // 0.1. The longest such number takes 24 characters, well within the buffer.
  CJsonObject& Real(const char* name, double value) {
    if (!std::isfinite(value)) return Raw(name, "null");
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return Raw(name, buffer);
  }
  CJsonObject& Texts(const char* name, const std::vector<std::wstring>& values) {
    std::string list = "[";
    // The comma goes in front of each element but the first, so an empty vector gives a plain pair
    // of brackets.
    for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + Escaped(qv::to_utf8(values[i]));
    return Raw(name, list + "]");
  }
  CJsonObject& Ints(const char* name, const std::vector<int64_t>& values) {
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + std::to_string(values[i]);
    return Raw(name, list + "]");
  }
  // The value is inserted untouched and must already be valid JSON; only the name is escaped here.
  // A name used twice is not noticed and would appear twice in the object.
  CJsonObject& Raw(const char* name, const std::string& value) {
    m_text += (m_text.empty() ? "" : ",") + Escaped(name) + ":" + value;
    return *this;
  }
  // Leaves the collected text alone and only wraps it in braces. An object without pairs gives an
  // empty pair of braces.
  std::string Close() const { return "{" + m_text + "}"; }

 private:
  std::string m_text;
};

template <size_t N>
std::vector<int64_t> WordsOf(const TRecordWords<N>& block) {
  // Copies the whole block, so the length of the resulting array is that of the block's word
  // array. The words are widened to the integer type that Ints takes.
  return std::vector<int64_t>(std::begin(block.words), std::end(block.words));
}

// The map's keys become the member names, in the order in which the map visits them. Values go
// through Real, so a range limit that is not finite shows as null.
std::string RangeMap(const CMapStringToValue& map) {
  CJsonObject object;
  map.ForEach([&](const std::wstring& key, double value) { object.Real(qv::to_utf8(key).c_str(), value); });
  return object.Close();
}

// Shared by the trajectories and the point parameters, which both build on the point plot. The
// entries of pointItems are dereferenced without a test, so the list must not hold a null.
void PointPart(CJsonObject& json, CQVPostPointPlot& plot) {
  json.Int("pointCount", plot.pointCount).Real("pointSpacing", plot.pointSpacing);
  json.Int("sourceMode", plot.sourceMode).Int("distributionMode", plot.distributionMode);
  std::string items = "[";
  for (size_t i = 0; i < plot.pointItems.size(); ++i) {
    const CPointItem& p = *plot.pointItems[i];
    CJsonObject item;
    item.Int("number", p.number).Real("x", p.position[0]).Real("y", p.position[1]).Real("z", p.position[2]);
    item.Int("regionCode", p.regionCode).Text("pointName", p.pointName);
    items += (i ? "," : "") + item.Close();
  }
  json.Raw("pointItems", items + "]");
}

void Trajectories(CJsonObject& json, CQVPostFlowTrajPlot& t) {
  json.Int("trajFlag", t.trajFlag).Int("colour", t.colour).Int("trajOption", t.trajOption);
  json.Int("drawStyle", t.drawStyle).Real("scale", t.scale).Int("trajCount", t.trajCount);
  json.Int("trajAbscissa", t.trajAbscissa).Texts("parameterNames", t.parameterNames);
  // The list is copied into 64-bit integers because Ints accepts only that element type.
  json.Ints("valueList", std::vector<int64_t>(t.valueList.begin(), t.valueList.end()));
  json.Real("trajValue1", t.trajValue1).Real("trajValue2", t.trajValue2).Text("trajText", t.trajText);
  json.Real("lineWidth", t.lineWidth);
  PointPart(json, t);
}

void Goals(CJsonObject& json, CQVPostGoalsPlot& g) {
  json.Int("displayChoice", g.displayChoice).Int("groupFilter", g.groupFilter).Texts("goalNames", g.goalNames);
}

void WallTref(CJsonObject& json, CQVPostWallTref& w) {
  json.Int("referenceCount", w.references.GetSize());
  CJsonObject values;
  // Each record is filed under its number written as text, since JSON member names are strings:
  // record 1099 becomes the member "1099". The constant and the formula are both written whatever
  // the mode is, so a reader needs the mode to tell which one counts.
  w.parameters.ForEach([&](int16_t id, CXYData* data) {
    CJsonObject value;
    value.Real("constant", data->constant).Int("mode", data->mode).Int("paramId", data->paramId);
    value.Text("formula", data->formula);
    values.Raw(std::to_string(id).c_str(), value.Close());
  });
  json.Raw("parameters", values.Close());
}

void ViewSettings(CJsonObject& json, CQVPostViewSettings& v) {
  json.Int("firstFlag", v.firstFlag).Int("isolinesCount", v.isolinesCount).Int("isolinesFlag", v.isolinesFlag);
  json.Text("isolinesParam", v.isolinesParam).Int("contoursOption", v.contoursOption);
  json.Int("contoursLevels", v.contoursLevels).Text("contoursParam", v.contoursParam);
  json.Int("vectorsOption", v.vectorsOption).Int("vectorsFlag", v.vectorsFlag).Text("vectorsParam", v.vectorsParam);
  json.Real("vectorsSize", v.vectorsSize).Text("isosurfaceParam", v.isosurfaceParam);
  json.Int("isosurfaceFlag", v.isosurfaceFlag).Int("isosurfaceOption", v.isosurfaceOption);
  std::string box = "[";
  for (int i = 0; i < 6; ++i) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v.clipBox[i]);
    box += (i ? "," : "") + std::string(buffer);
  }
  json.Raw("clipBox", box + "]").Real("clipValue", v.clipValue);
  json.Text("profile3DParam", v.profile3DParam).Int("profile3DLevels", v.profile3DLevels);
  json.Real("profile3DScale", v.profile3DScale).Int("profile3DFlag", v.profile3DFlag);
  // The fixed blocks are written word by word without interpretation, so a difference in a block
  // shows up as a difference at one array position.
  json.Ints("displayOptions", WordsOf(v.displayOptions)).Ints("firstFont", WordsOf(v.firstFont));
  json.Text("firstFontFace", v.firstFontFace).Ints("secondFont", WordsOf(v.secondFont));
  json.Text("secondFontFace", v.secondFontFace).Ints("optionBlock", WordsOf(v.optionBlock));
  json.Int("applyLighting", v.applyLighting).Ints("displayBlock", WordsOf(v.displayBlock));
  json.Ints("viewOptionValues", WordsOf(v.viewOptionValues));
  // The two limits are separate objects keyed by the maps' own names, so a minimum and its maximum
  // are paired by looking up the same name in both.
  json.Raw("contoursMin", RangeMap(v.contoursMin)).Raw("contoursMax", RangeMap(v.contoursMax));
}

// --- cut, surface and 3D-profile plots ---

std::string Reals(const double* values, int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    char buffer[40];
    // A value that is not finite becomes 0 here, where Real would write null. The array therefore
    // consists of exactly `count` numbers.
    std::snprintf(buffer, sizeof buffer, "%.17g", std::isfinite(values[i]) ? values[i] : 0.0);
    list += (i ? "," : "") + std::string(buffer);
  }
  return list + "]";
}

void GeometryPart(CJsonObject& json, CQVPostGeomPlot& g) {
  json.Int("drawSurface", g.drawSurface).Raw("box", Reals(g.box, 6));
  CJsonObject medias;
  // The media's key becomes the member name and the four PlotMode entries its array. A key whose
  // media is null is left out, so a missing member can also mean an empty slot.
  for (const auto& [key, media] : g.medias.entries())
    if (media != nullptr)
      medias.Ints(std::to_string(key).c_str(), std::vector<int64_t>(media->PlotMode, media->PlotMode + 4));
  json.Raw("medias", medias.Close());
}

void ColourPart(CJsonObject& json, CQVPostColorGeomPlot& g) {
  json.Int("useSolidColor", g.useSolidColor).Int("solidColor", g.solidColor);
  json.Int("extraOption1", g.extraOption1).Int("extraOption2", g.extraOption2);
  // The geometry fields are included here, so a caller of ColourPart must not call GeometryPart as
  // well, or "box" and "medias" would appear twice.
  GeometryPart(json, g);
}

void PlanePart(CJsonObject& json, CQVPostPlanePlot& p) {
  // Used by both the cut plot and the 3D profile plot, which share the plane plot's fields.
  json.Int("lineMode", p.lineMode).Real("spacing", p.spacing);
  json.Ints("screenLine", std::vector<int64_t>(p.screenLine, p.screenLine + 4));
  json.Int("displayOption", p.displayOption).Real("rangeMin", p.rangeMin).Real("rangeMax", p.rangeMax);
}

void CutPlot(CJsonObject& json, CQVPostCutPlot& c) {
  json.Int("cutOption2", c.cutOption2).Int("cutOption", c.cutOption);
  json.Real("cutValue1", c.cutValue1).Real("cutValue2", c.cutValue2);
  // A cut plot has both a colour and a plane side, and the geometry fields arrive through the
  // colour part.
  ColourPart(json, c);
  PlanePart(json, c);
}

// --- the XY plot and the parameter features ---
void XYPlot(CJsonObject& json, CQVPostXYPlot& xy) {
  json.Int("xyMode", xy.xyMode).Real("xyFractionB", xy.xyFractionB).Real("xyFractionA", xy.xyFractionA);
  json.Int("xyFlag", xy.xyFlag).Int("xyCount", xy.xyCount).Texts("parameterNames", xy.parameterNames);
}

// The fields common to all features. Each branch of FeatureFieldsJson calls this exactly once, at
// the place where the base belongs among the class's own fields.
void BaseFields(CJsonObject& json, CQVPostPlot& feature) {
  json.Text("identifier", feature.identifier).Int("order", feature.order).Text("name", feature.name);
  json.Text("title", feature.title).Text("author", feature.author);
  json.Text("coordSysId", feature.coordSysId).Text("coordSysName", feature.coordSysName);
  json.Int("userFlag", feature.userFlag).Int("hidden", feature.hidden);
  json.Int("useSWGeometry", feature.useSWGeometry).Int("showBoundaryLayer", feature.showBoundaryLayer);
  json.Int("interpolateResults", feature.interpolateResults);
}

}  // namespace

// The reported values are read from the feature's members, not from the stream, which supplies
// only its length. The first class that matches decides the layout, so a class derived from
// another one in the chain has to be tested before it.
std::string FeatureFieldsJson(CQVPostPlot& feature) {
  std::vector<uint8_t> bytes;
  {
    // The archive is closed and goes out of scope before `bytes` is measured, so the size is taken
    // from a finished stream.
    CArchive ar(bytes);
    feature.Serialize(ar);
    ar.Close();
  }
  CJsonObject json;
  // The version is the class constant of the current stream format, so it is the same for every
  // feature and says nothing about the file a feature was loaded from.
  json.Int("kind", feature.kind).Int("version", CQVPostPlot::kStreamVersion);
  json.Int("streamBytes", static_cast<int64_t>(bytes.size()));
  // Each class's own fields around the plot base's, where its stream
  // writes the base.
  if (auto* c = dynamic_cast<CQVPostCutPlot*>(&feature)) {
    CutPlot(json, *c);
    BaseFields(json, feature);
    json.Int("referenceCount", c->references.GetSize());
  } else if (auto* s = dynamic_cast<CQVPostSurfacePlot*>(&feature)) {
    json.Int("surfaceOption", s->surfaceOption);
    ColourPart(json, *s);
    BaseFields(json, feature);
    json.Int("referenceCount", s->references.GetSize());
  } else if (auto* p = dynamic_cast<CQVPost3DProfilePlot*>(&feature)) {
    json.Int("profileColour", p->profileColour);
    PlanePart(json, *p);
    BaseFields(json, feature);
    json.Int("referenceCount", p->references.GetSize());
    // The 3D profile has no colour part, so it calls GeometryPart itself, and the geometry fields
    // follow the base fields here. In cut and surface plots they come ahead of the base.
    GeometryPart(json, *p);
  } else if (auto* t = dynamic_cast<CQVPostFlowTrajPlot*>(&feature)) {
    Trajectories(json, *t);
    BaseFields(json, feature);
    json.Int("referenceCount", t->references.GetSize());
  } else if (auto* g = dynamic_cast<CQVPostGoalsPlot*>(&feature)) {
    BaseFields(json, feature);
    // Goals, like the view settings, are written without a reference count.
    Goals(json, *g);
  } else if (auto* w = dynamic_cast<CQVPostWallTref*>(&feature)) {
    BaseFields(json, feature);
    WallTref(json, *w);
  } else if (auto* xy = dynamic_cast<CQVPostXYPlot*>(&feature)) {
    XYPlot(json, *xy);
    BaseFields(json, feature);
    json.Int("referenceCount", xy->references.GetSize());
  } else if (auto* params = dynamic_cast<CQVPostParamsPlot*>(&feature)) {
    BaseFields(json, feature);
    json.Int("referenceCount", params->references.GetSize()).Int("showTable", params->showTable);
  } else if (auto* points = dynamic_cast<CQVPostPointParamsPlot*>(&feature)) {
    PointPart(json, *points);
    BaseFields(json, feature);
    json.Int("referenceCount", points->references.GetSize());
  } else if (auto* v = dynamic_cast<CQVPostViewSettings*>(&feature)) {
    ViewSettings(json, *v);
    BaseFields(json, feature);
  } else {
    // A feature of a class not tested above still gives a valid object, with its kind, version,
    // stream length and base fields.
    BaseFields(json, feature);
  }
  return json.Close();
}

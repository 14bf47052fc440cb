// The project file: reading with field-by-field checks, writing, and the
// settings arrays built from it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "host/addin/project_file.h"

namespace qvhost {
namespace {

// A project that sets at least one field of every kind.
SProjectFile FullProject() {
  // The round trip test parses what is written from this project, so its values must be legal as
  // well as distinctive. A value that the reader refuses, such as a capture level of 8, would end
  // that test before anything is compared. The settings test expects fixed numbers from here too,
  // so a change in this function may need one there.
  SProjectFile p;
  p.name = "Full";
  p.model = "model.step";
  // The reader's default is "internal", so a writer that left this field out would give back a
  // different project.
  p.problem = "external";
  p.plane = 3;
  p.heatConductionInSolids = true;
  p.transient = true;
  p.gravity = true;
  // The y component is the one that differs from zero; the settings test looks for it at a[235].
  p.gravityVector = {0.0, -9.81, 0.0};
  p.fluid = "Air";
  p.hasDomain = true;
  // The order is low and high bound axis by axis: x from -1 to 2, y from -3 to 4, z from -5 to 6.
  // The JSON text gives the same box as two corners, "min" and "max", and is refused unless max
  // exceeds min on every axis.
  p.domain = {-1, 2, -3, 4, -5, 6};
  // Three different counts, so that swapped axes show. They must lie between 1 and 1000, and they
  // come back as I[0], I[1] and I[2] in the settings.
  p.mesh.baseCells = {12, 34, 56};
  p.mesh.levels.captureLevel = 3;
  p.mesh.levels.triangulationLevel = 1;
  p.mesh.levels.triangulationCriterion = 0.25;
  p.mesh.levels.refineCells = {true, false, true, false};
  // These go by position with the switches above: the levels 1 and 2 stand where refineCells is
  // true, the zeros where it is false.
  p.mesh.levels.cellLevels = {1, 0, 2, 0};
  p.mesh.levels.channelRefinement = true;
  p.mesh.levels.channelCellsPerChannel = 5;
  p.mesh.levels.channelLevel = 2;
  p.mesh.levels.channelMinHeightOn = true;
  p.mesh.levels.channelMinHeight = 0.001;
  p.mesh.levels.toleranceRefLevel = 1;
  // Like 2e-4 or 293.2 further on, this number has no exact binary form, so the writer must print
  // enough digits for the reader to arrive at the same double.
  p.mesh.levels.toleranceCriterion = 1e-4;
  p.mesh.tessellationTolerance = 2e-4;
  p.mesh.minWallThickness = 0.002;
  p.mesh.minGapSize = 0.003;
  p.mesh.optimizeThinWalls = true;
  p.mesh.thinWallsPermission = false;
  // Three planes bound two intervals, so the counts, the ratios and the fixed flags have two
  // entries apiece. Planes must increase, counts lie between 1 and 1000 and ratios are above 0.
  // Here one interval is fixed at 6 cells and the other needs at least 1, which is 7 and well
  // below the limit of 1000 for an axis.
  p.mesh.controlPlanes[1] = {{0.0, 0.5, 1.0}, {4, 6}, {1.0, 2.0}, {0, 1}};
  SLocalMesh local;
  local.name = "Local Mesh 1";
  local.automatic = true;
  local.autoRefinementLevel = 3;
  local.autoGapSize = 0.01;
  local.volumeBodies = {"Block"};
  // A face is named in one of two ways. Here it is by id, with the flag false and the point left
  // empty; the inlet below sets the flag, leaves the id at 0 and gives a point instead.
  local.faces = {SFaceRef{7, false, {}, ""}};
  // A flat list with three coordinates per point, so these six numbers are the points (0, 0, 0)
  // and (1, 1, 1). A length that is no multiple of three is refused.
  local.points = {0, 0, 0, 1, 1, 1};
  p.localMesh.push_back(local);
  p.solids.push_back({"Block", "Aluminum", {}, {1.0, 1.0, 1.0}});
  // SFeature is filled by position here and in the conditions, sources and goals that follow. Some
  // neighbouring members are both strings, so a member inserted among them could shift the values
  // without a compile error; a new one is best added at the end.
  SFeature inlet{"Inlet 1", "inlet_velocity", {SFaceRef{0, true, {0.5, 0.25, 0.0}, "Channel"}}, {}, {{"velocity", 2.5}}, "", "", {}, {}, "", {}};
  p.conditions.push_back(inlet);
  // From here on the conditions name the face ids 3, 4, 5 and 6, one for each. The reader refuses
  // an opening on a face that an earlier condition already opens.
  p.conditions.push_back({"Fan 1", "external_inlet_fan", {SFaceRef{3, false, {}, ""}}, {}, {}, "Axial fan 60 mm", "", {}, {}, "", {}});
  // A wall may rotate or translate but not both, which is why two walls are needed to cover the
  // motions. A rotation is complete with a point, an axis other than zero and an angular velocity;
  // the negative omega checks that the sign is kept.
  SWallMotion spin;
  spin.rotates = true;
  spin.axisPoint = {0.01, 0.02, 0.0};
  spin.axis = {0.0, 0.0, 1.0};
  spin.omega = -12.5;
  p.conditions.push_back({"Spinning wall", "real_wall", {SFaceRef{4, false, {}, ""}}, {}, {{"roughness", 1e-5}}, "", "", spin, {}, "", {}});
  SWallMotion slide;
  slide.translates = true;
  slide.velocity = {0.1, 0.0, -0.2};
  p.conditions.push_back({"Sliding wall", "real_wall", {SFaceRef{5, false, {}, ""}}, {}, {}, "", "", slide, {}, "", {}});
  SFeature fibres{"Fibres", "porous_medium", {}, {"Block"}, {}, "Aligned fibres", "", {}, {}, "", {}};
  // An axis edge is a chain of at least two points, none equal to the one before it. The first
  // edge has a corner and three points, the second has the minimum of two, so edges of different
  // lengths are covered. A porous medium is the one condition type that takes them.
  fibres.axisEdges = {{{0.0, 0.0, 0.0}, {0.5, 0.0, 0.0}, {0.5, 0.25, 0.0}}, {{0.0, 0.0, 1.0}, {0.0, 0.0, 2.0}}};
  p.conditions.push_back(fibres);
  // The path climbs out of the project folder, which is refused for the model but must be accepted
  // for a results file. The kind has to be one of 0 to 4, and a side may be named once.
  p.conditions.push_back({"Zoom", "from_results", {SFaceRef{6, false, {}, ""}}, {}, {{"kind", 3.0}}, "", "", {}, {},
                          "../big/big.fld", {"x_min", "z_max"}});
  p.rotatingRegions.push_back({"Stirrer", "Cylinder", {0.05, 0.05, 0.0}, {0.0, 0.0, 1.0}, 6.5});
  // The empty name shows that a region needs none, whereas its body is required. The body also has
  // to differ from "Cylinder" above, since two regions may not share one.
  p.rotatingRegions.push_back({"", "Drum", {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, -2.0});
  p.sources.push_back({"Heat 1", "heat_rate", {}, {"Block"}, {{"power", 10.0}}, "", "", {}, {}, "", {}});
  p.goals.push_back({"Goal 1", "global_average", {}, {}, {}, "", "", {}, {}, "", {}});
  // The expression refers to another goal by its name in braces, so it must follow if "Goal 1" is
  // renamed.
  p.goals.push_back({"Goal 2", "equation", {}, {}, {}, "", "{Goal 1}*2", {}, {}, "", {}});
  p.initial = {{"pressure", 200000.0}, {"velocity_z", -1.5}};
  p.initialFile = "start.fld";
  // The last entry is a criterion keyed by goal name. It must match a goal of the project, or the
  // reader answers that it names no goal.
  p.calculation = {500, 3.5, 2, 50, 100, 1.5, {{"Goal 1", 0.01}}};
  p.flow = "laminar";
  // This is accepted because heatConductionInSolids is set above; without that the reader refuses
  // the project.
  p.solidsOnly = true;
  // An override is held to the range of the value it replaces: the reader refuses 9 for I[10], the
  // capture level, and 0 for I[1], a base cell count. 99 is the last index of I, so the upper edge
  // is covered.
  p.overridesI = {{15, 1}, {99, 7}};
  p.overridesD = {{10, 0.5}};
  p.overridesA = {{319, -1.25}};
  p.analysis = {{"turbulence", -1}, {"radiation", 1}};
  p.formulaParameters.push_back({"0C0FFEE0-0000-4000-8000-000000000001", "Twice P", 14, {"{P} * 2"}});
  // A formula parameter holds one formula or three. The one above and this one cover both lengths;
  // a list of two is refused.
  p.formulaParameters.push_back({"0C0FFEE0-0000-4000-8000-000000000002", "Flow", 19, {"1", "2", "3"}});
  // An environment needs its surface and a temperature above 0, and the intensity of the sun must
  // not be negative. The last three numbers form a direction of length 1, as 0.36 + 0.64 = 1.
  p.radiation = {true, "Blackbody wall", "Oxidized aluminium", true, 293.2, "Blackbody wall", true, 800.0, {0.0, 0.6, -0.8}};
  // This preview sets just its name, axis and parameter, so the remaining members travel through
  // the file with their defaults. The second one sets them itself.
  SPreviewSpec axial;
  axial.name = "axial_p";
  axial.axis = 1;
  axial.parameter = "Pressure";
  SPreviewSpec own;
  own.name = "flow";
  own.axis = 0;
  own.position = 0.25;
  own.parameter = "Velocity";
  own.kind = "vectors";
  own.width = 640;
  own.height = 480;
  own.fit = false;
  own.mesh = true;
  own.interpolate = false;
  // In the file a range is either the word "table" or a list [MIN, MAX]. With the flag off the two
  // limits below have to be written, and the zero minimum must not be taken for a missing one.
  own.tableRange = false;
  own.minimum = 0.0;
  own.maximum = 3.0;
  own.vectorDensity = 0.75;
  own.onDemand = true;
  p.previews = {axial, own};
  // The features differ in name, as the reader requires, and have radii above 0. An empty face
  // list is legal for a fillet, unlike for a condition or a source, where it is refused.
  p.modelFeatures = {{"Fillet1", "fillet", 0.002, {3, 4}}, {"Fillet2", "fillet", 0.05, {}}};
  return p;
}

TEST(ProjectFile, WrittenProjectReadsBackUnchanged) {
  SProjectFile bare;
  bare.model = "bare.step";
  // The full project shows fields that get lost or mixed up, and the bare one shows that defaults
  // stay defaults when they are written and read again.
  for (const SProjectFile& original : {FullProject(), bare}) {
    SCOPED_TRACE(original.model);
    std::string text = WriteProjectFile(original), error;
    SProjectFile read;
    // The text is printed with the error because the place named in a message is hard to find
    // without it. A failure here ends the test, so the comparisons below do not run on a project
    // that was not filled.
    ASSERT_TRUE(ParseProjectFile(text, "project.json", &read, &error)) << error << "\n" << text;
    EXPECT_TRUE(read == original) << text;
    // Writing a second time adds to the comparison above: a written field that the reader drops
    // and operator== overlooks would still change the text. It also requires that the same project
    // gives the same text, down to the order of its keys.
    EXPECT_EQ(WriteProjectFile(read), text);
  }
}

TEST(ProjectFile, MinimalProjectTakesTheDefaults) {
  SProjectFile p;
  std::string error;
  // The version and the model are the required fields, as the cases "version missing" and "model
  // missing" show. The rest may be left out.
  ASSERT_TRUE(ParseProjectFile(R"({"version": 1, "model": "m.brep"})", "project.json", &p, &error)) << error;
  EXPECT_EQ(p.model, "m.brep");
  EXPECT_EQ(p.problem, "internal");
  // The extra parentheses are needed because EXPECT_EQ is a macro, and the commas in the template
  // arguments and in the braces would otherwise split this into more arguments.
  EXPECT_EQ(p.mesh.baseCells, (std::array<int32_t, 3>{10, 10, 10}));
  EXPECT_EQ(p.mesh.levels.channelCellsPerChannel, 2);
  EXPECT_FALSE(p.hasDomain);
}

// Many cases have a second fault, so the order of the reader's checks matters. The condition with
// "wall_temperatur" has no faces either, yet the value is what must be reported; "needs "faces" or
// "bodies"" comes up once the values are in order. Moving the face check forward would change the
// answer of that case and of others like it.
TEST(ProjectFile, FaultsNameTheFileAndTheField) {
  // To add a rule to the reader, add a row that breaks it and is sound in whatever is checked
  // earlier; otherwise the row reports the earlier fault.
  struct Case {
    // Printed by SCOPED_TRACE when a check fails, since the rows share the same lines of test
    // code.
    const char* id;
    const char* text;
    // The start of the error: file, path of the field, reason. Keys are joined by dots and list
    // places count from 0, so [1, 2 3] fails at base_cells[2], after two elements have been read.
    // A fault of the document as a whole is placed at "(top level)". The text may stop early, as
    // in "version: is 2".
    const char* message;
  } cases[] = {
      {"not json", "{\"version\": 1,", "p.json: (top level): not valid JSON"},
      {"syntax error inside a list", R"({"version": 1, "model": "m", "mesh": {"base_cells": [1, 2 3]}})",
       "p.json: mesh.base_cells[2]: not valid JSON"},
      {"number beyond a double", R"({"version": 1, "model": "m", "goals": [{"name": "g", "type": "t", "values": {"v": 1e400}}]})",
       "p.json: goals[0].values.v: is a number beyond the range of a double"},
      {"not an object", "[1, 2]", "p.json: (top level): must be an object"},
      {"version missing", R"({"model": "m.step"})", "p.json: version: is missing"},
      {"version of another program", R"({"version": 2, "model": "m.step"})", "p.json: version: is 2"},
      {"model missing", R"({"version": 1})", "p.json: model: is missing"},
      {"model of the wrong type", R"({"version": 1, "model": 5})", "p.json: model: must be a text"},
      {"misspelt field", R"({"version": 1, "model": "m", "meshh": {}})", "p.json: meshh: unknown field"},
      {"unknown analysis setting", R"({"version": 1, "model": "m", "analysis": {"species": 2, "turbulent": 1}})",
       "p.json: analysis.turbulent: unknown field"},
      {"two formulas", R"({"version": 1, "model": "m", "formula_parameters": [{"id": "a", "name": "n", "formulas": ["1", "2"]}]})",
       "p.json: formula_parameters[0].formulas: must be a list of one formula or of three"},
      {"formula parameter without id", R"({"version": 1, "model": "m", "formula_parameters": [{"name": "n", "formulas": ["1"]}]})",
       "p.json: formula_parameters[0].id: is missing"},
      {"integer as text", R"({"version": 1, "model": "m", "mesh": {"capture_level": "2"}})",
       "p.json: mesh.capture_level: must be an integer"},
      {"real for an integer", R"({"version": 1, "model": "m", "plane": 1.5})", "p.json: plane: must be an integer"},
      {"plane out of range", R"({"version": 1, "model": "m", "plane": 4})", "p.json: plane: must be between 0 and 3"},
      {"above INT64_MAX", R"({"version": 1, "model": "m", "calculation": {"save_period": 18446744073709551615}})",
       "p.json: calculation.save_period: is out of the 32-bit range"},
      {"capture level", R"({"version": 1, "model": "m", "mesh": {"capture_level": 8}})",
       "p.json: mesh.capture_level: must be between 0 and 7"},
      {"local level", R"({"version": 1, "model": "m", "local_mesh": [{"name": "l", "solid_cells": {"level": -1}}]})",
       "p.json: local_mesh[0].solid_cells.level: must be between 0 and 7"},
      {"automatic level", R"({"version": 1, "model": "m", "local_mesh": [{"name": "l", "auto_refinement_level": 8}]})",
       "p.json: local_mesh[0].auto_refinement_level: must be between 0 and 7"},
      {"cells per channel", R"({"version": 1, "model": "m", "mesh": {"channels": {"cells_per_channel": -3}}})",
       "p.json: mesh.channels.cells_per_channel: must not be negative"},
      {"channel level", R"({"version": 1, "model": "m", "mesh": {"channels": {"level": 8}}})",
       "p.json: mesh.channels.level: must be at most 7"},
      {"max travels", R"({"version": 1, "model": "m", "calculation": {"max_travels": 0}})",
       "p.json: calculation.max_travels: must be above 0"},
      {"environment at 0 K", R"({"version": 1, "model": "m", "radiation": {"environment": {"surface": "s"}}})",
       "p.json: radiation.environment.temperature: must be above 0"},
      {"environment without surface", R"({"version": 1, "model": "m", "radiation": {"environment": {"temperature": 300}}})",
       "p.json: radiation.environment.surface: is missing"},
      {"negative sun", R"({"version": 1, "model": "m", "radiation": {"sun": {"intensity": -1}}})",
       "p.json: radiation.sun.intensity: must not be negative"},
      {"interval without cells",
       R"({"version": 1, "model": "m", "mesh": {"control_planes": {"y": {"planes": [0, 1], "cells": [0]}}}})",
       "p.json: mesh.control_planes.y.cells[0]: must be between 1 and 1000"},
      {"negative ratio",
       R"({"version": 1, "model": "m", "mesh": {"control_planes": {"y": {"planes": [0, 1], "cells": [4], "ratios": [-2]}}}})",
       "p.json: mesh.control_planes.y.ratios[0]: must be above 0"},
      {"fixed counts beyond an axis",
       R"({"version": 1, "model": "m", "mesh": {"control_planes": {"z": {"planes": [0, 1, 2], "cells": [1000, 5], "fixed": [1, 0]}}}})",
       "p.json: mesh.control_planes.z.cells: the fixed counts and one cell per free interval exceed 1000 cells"},
      {"override of a level", R"({"version": 1, "model": "m", "settings": {"I": {"10": 9}}})",
       "p.json: settings.I.10: must be between 0 and 7"},
      {"override of base cells", R"({"version": 1, "model": "m", "settings": {"I": {"1": 0}}})",
       "p.json: settings.I.1: must be between 1 and 1000"},
      {"override index with a space", R"({"version": 1, "model": "m", "settings": {"I": {" 5": 1}}})",
       "p.json: settings.I. 5: is not an index from 0 to 99"},
      {"override index with a sign", R"({"version": 1, "model": "m", "settings": {"D": {"+5": 1}}})",
       "p.json: settings.D.+5: is not an index from 0 to 99"},
      {"model outside the folder", R"({"version": 1, "model": "../m.step"})",
       "p.json: model: must lie inside the project folder"},
      {"model further outside", R"({"version": 1, "model": "sub/../../m.step"})",
       "p.json: model: must lie inside the project folder"},
      {"absolute model", R"({"version": 1, "model": "/etc/m.step"})",
       "p.json: model: must be a path relative to the project folder"},
      {"NUL in the model", R"({"version": 1, "model": "m.step\u0000.brep"})",
       "p.json: model: must not hold a NUL character"},
      {"short base cells", R"({"version": 1, "model": "m", "mesh": {"base_cells": [1, 2]}})",
       "p.json: mesh.base_cells: must be a list of 3 integers"},
      {"zero base cells", R"({"version": 1, "model": "m", "mesh": {"base_cells": [1, 0, 2]}})",
       "p.json: mesh.base_cells[1]: must be between 1 and 1000"},
      {"condition without type", R"({"version": 1, "model": "m", "conditions": [{"name": "a"}]})",
       "p.json: conditions[0].type: is missing"},
      {"face without id or point",
       R"({"version": 1, "model": "m", "conditions": [{"name": "a", "type": "t", "faces": [{}]}]})",
       "p.json: conditions[0].faces[0]: needs \"id\" or \"at\""},
      {"value not a number",
       R"({"version": 1, "model": "m", "goals": [{"name": "a", "type": "t", "values": {"v": true}}]})",
       "p.json: goals[0].values.v: must be a number"},
      {"override index too large", R"({"version": 1, "model": "m", "settings": {"I": {"100": 1}}})",
       "p.json: settings.I.100: is not an index from 0 to 99"},
      {"override index not a number", R"({"version": 1, "model": "m", "settings": {"a": {"x": 1}}})",
       "p.json: settings.a.x: is not an index from 0 to 319"},
      {"planes without cells",
       R"({"version": 1, "model": "m", "mesh": {"control_planes": {"z": {"planes": [0, 1]}}}})",
       "p.json: mesh.control_planes.z.cells: needs one count per interval"},
      {"planes not increasing",
       R"({"version": 1, "model": "m", "mesh": {"control_planes": {"x": {"planes": [1, 0], "cells": [3]}}}})",
       "p.json: mesh.control_planes.x.planes: must increase"},
      {"empty domain", R"({"version": 1, "model": "m", "domain": {"min": [0, 0, 0], "max": [1, 0, 1]}})",
       "p.json: domain.max: must exceed domain.min on every axis"},
      {"unknown condition type", R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wal"}]})",
       "p.json: conditions[0].type: unknown condition type \"real_wal\""},
      {"unknown source type", R"({"version": 1, "model": "m", "sources": [{"name": "s", "type": "heat"}]})",
       "p.json: sources[0].type: unknown source type \"heat\""},
      {"unknown goal type", R"({"version": 1, "model": "m", "goals": [{"name": "g", "type": "surface_"}]})",
       "p.json: goals[0].type: unknown goal type \"surface_\""},
      {"unknown goal parameter name",
       R"({"version": 1, "model": "m", "goals": [{"name": "g", "type": "surface_average", "values": {"parameter": "Static Pressure"}}]})",
       "p.json: goals[0].values.parameter: is not a goal parameter: \"Static Pressure\" (the closest names: \"Total Pressure\", \"Dynamic Pressure\", \"Pressure\")"},
      {"misspelt value",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wall", "values": {"wall_temperatur": 300}}]})",
       "p.json: conditions[0].values.wall_temperatur: is not a value of a \"real_wall\" condition"},
      {"value the type does not take",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "inlet_velocity", "values": {"mass_flow": 1}}]})",
       "p.json: conditions[0].values.mass_flow: is not a value of a \"inlet_velocity\" condition"},
      {"motion of an opening",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "inlet_velocity", "values": {"wall_velocity": [1, 0, 0]}}]})",
       "p.json: conditions[0].values.wall_velocity: is not a value of a \"inlet_velocity\" condition"},
      {"two motions",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wall", "values": {"wall_velocity": [1, 0, 0],
        "rotation": {"axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 1}}}]})",
       "p.json: conditions[0].values: takes \"wall_velocity\" or \"rotation\", not both"},
      {"velocity of two components",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wall", "values": {"wall_velocity": [1, 0]}}]})",
       "p.json: conditions[0].values.wall_velocity: must be a list of 3 numbers"},
      {"rotation without an axis",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wall", "values": {"rotation": {"omega": 1}}}]})",
       "p.json: conditions[0].values.rotation: needs \"axis_point\", \"axis\" and \"omega\""},
      {"zero rotation axis",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wall", "values": {"rotation":
        {"axis_point": [0, 0, 0], "axis": [0, 0, 0], "omega": 1}}}]})",
       "p.json: conditions[0].values.rotation.axis: must not be zero"},
      {"rotating region without a body",
       R"({"version": 1, "model": "m", "rotating_regions": [{"axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 1}]})",
       "p.json: rotating_regions[0].body:"},
      {"rotating region without its angular velocity",
       R"({"version": 1, "model": "m", "rotating_regions": [{"body": "B", "axis_point": [0, 0, 0], "axis": [0, 0, 1]}]})",
       "p.json: rotating_regions[0]: needs \"axis_point\", \"axis\" and \"omega\""},
      {"rotating region with a zero axis",
       R"({"version": 1, "model": "m", "rotating_regions": [{"body": "B", "axis_point": [0, 0, 0], "axis": [0, 0, 0], "omega": 1}]})",
       "p.json: rotating_regions[0].axis: must not be zero"},
      {"rotating region with an axis of two numbers",
       R"({"version": 1, "model": "m", "rotating_regions": [{"body": "B", "axis_point": [0, 0, 0], "axis": [0, 1], "omega": 1}]})",
       "p.json: rotating_regions[0].axis: must be a list of 3 numbers"},
      {"rotating region of an unknown field",
       R"({"version": 1, "model": "m", "rotating_regions": [{"body": "B", "axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 1, "rpm": 60}]})",
       "p.json: rotating_regions[0].rpm: unknown field"},
      {"two rotating regions of one body",
       R"({"version": 1, "model": "m", "rotating_regions": [{"body": "B", "axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 1},
        {"body": "B", "axis_point": [0, 0, 0], "axis": [0, 0, 1], "omega": 2}]})",
       "p.json: rotating_regions[1].body: \"B\" is the body of another rotating region"},
      {"axis edges of a wall",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wall", "axis_edges": [[[0, 0, 0], [1, 0, 0]]]}]})",
       "p.json: conditions[0].axis_edges: is taken by a \"porous_medium\" condition only"},
      {"axis edge of one point",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "porous_medium", "axis_edges": [[[0, 0, 0]]]}]})",
       "p.json: conditions[0].axis_edges[0]: must be a list of 2 points or more"},
      {"axis edge point of two numbers",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "porous_medium", "axis_edges": [[[0, 0, 0], [1, 0]]]}]})",
       "p.json: conditions[0].axis_edges[0][1]: must be a list of 3 numbers"},
      {"axis edge repeating a point",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "porous_medium",
        "axis_edges": [[[0, 0, 0], [1, 0, 0]], [[0, 0, 0], [1, 0, 0], [1, 0, 0]]]}]})",
       "p.json: conditions[0].axis_edges[1][2]: repeats the point before it"},
      {"axis edges not a list",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "porous_medium", "axis_edges": 1}]})",
       "p.json: conditions[0].axis_edges: must be a list"},
      {"developed profile of an outlet",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "outlet_velocity", "values": {"developed_profile": 1}}]})",
       "p.json: conditions[0].values.developed_profile: is not a value of a \"outlet_velocity\" condition"},
      {"developed profile of a pressure opening",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "static_pressure", "values": {"profile_diameter": 1}}]})",
       "p.json: conditions[0].values.profile_diameter: is not a value of a \"static_pressure\" condition"},
      {"developed profile of a wall",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "real_wall", "values": {"developed_profile": 0}}]})",
       "p.json: conditions[0].values.developed_profile: is not a value of a \"real_wall\" condition"},
      {"developed profile switch not 0 or 1",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "inlet_mass_flow", "values": {"developed_profile": 2}}]})",
       "p.json: conditions[0].values.developed_profile: must be 0 or 1"},
      {"profile size without the profile",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "inlet_velocity", "values": {"profile_diameter": 0.1}}]})",
       "p.json: conditions[0].values.profile_diameter: needs \"developed_profile\": 1"},
      {"profile size not positive",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "inlet_velocity", "values":
        {"developed_profile": 1, "profile_diameter": 0}}]})",
       "p.json: conditions[0].values.profile_diameter: must be positive"},
      {"profile width without height",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "inlet_volume_flow", "values":
        {"developed_profile": 1, "profile_width": 0.2}}]})",
       "p.json: conditions[0].values.profile_width: needs both \"profile_width\" and \"profile_height\""},
      {"profile diameter and sides",
       R"({"version": 1, "model": "m", "conditions": [{"name": "c", "type": "inlet_mach", "values":
        {"developed_profile": 1, "profile_diameter": 0.1, "profile_width": 0.2, "profile_height": 0.1}}]})",
       "p.json: conditions[0].values.profile_diameter: takes a diameter or a width and a height, not both"},
      {"unknown flow", R"({"version": 1, "model": "m", "flow": "viscous"})", "p.json: flow: must be \"laminar\""},
      {"solids only without conduction", R"({"version": 1, "model": "m", "solids_only": true})",
       "p.json: solids_only: needs \"heat_conduction_in_solids\": true"},
      {"negative analysis interval", R"({"version": 1, "model": "m", "calculation": {"analysis_interval": -1}})",
       "p.json: calculation.analysis_interval: must not be negative"},
      {"criterion of no goal", R"({"version": 1, "model": "m", "calculation": {"goal_criteria": {"G": 1}}})",
       "p.json: calculation.goal_criteria.G: names no goal of the project"},
      {"a key given twice", R"({"version": 1, "model": "m", "conditions": [{"name": "i", "type": "inlet_velocity",
          "faces": [{"id": 1}], "values": {"velocity": 0.5, "velocity": -7}}]})",
       "p.json: conditions[0].values.velocity: is given twice"},
      {"a condition on no face", R"({"version": 1, "model": "m", "conditions": [{"name": "i", "type": "inlet_velocity",
          "values": {"velocity": 0.5}}]})",
       "p.json: conditions[0]: needs \"faces\" or \"bodies\""},
      {"a condition on an empty face list", R"({"version": 1, "model": "m", "conditions": [{"name": "i",
          "type": "inlet_velocity", "faces": [], "values": {"velocity": 0.5}}]})",
       "p.json: conditions[0].faces: must name at least one face"},
      {"a source on an empty face list", R"({"version": 1, "model": "m", "sources": [{"name": "s",
          "type": "heat_flux", "faces": [], "values": {"value": 5}}]})",
       "p.json: sources[0].faces: must name at least one face"},
      {"two sources of one name", R"({"version": 1, "model": "m", "sources": [
          {"name": "s", "type": "heat_rate", "bodies": ["A"], "values": {"value": 5}},
          {"name": "s", "type": "heat_rate", "bodies": ["B"], "values": {"value": 5}}]})",
       "p.json: sources[1].name: \"s\" is the name of sources[0] too"},
      {"an inlet and an outlet on one face", R"({"version": 1, "model": "m", "conditions": [
          {"name": "in", "type": "inlet_velocity", "faces": [{"at": [0, 0, 1]}], "values": {"velocity": 0.5}},
          {"name": "out", "type": "outlet_environment_pressure", "faces": [{"at": [0, 0, 1]}]}]})",
       "p.json: conditions[1].faces: names a face that \"in\" (conditions[0]) already opens"},
      {"an inlet at 0 K", R"({"version": 1, "model": "m", "conditions": [{"name": "i", "type": "inlet_velocity",
          "faces": [{"id": 1}], "values": {"velocity": 0.5, "temperature": 0}}]})",
       "p.json: conditions[0].values.temperature: must be above zero"},
      {"an inlet at -5 K", R"({"version": 1, "model": "m", "conditions": [{"name": "i", "type": "inlet_velocity",
          "faces": [{"id": 1}], "values": {"velocity": 0.5, "temperature": -5}}]})",
       "p.json: conditions[0].values.temperature: must be above zero"},
      {"an outlet at a negative pressure", R"({"version": 1, "model": "m", "conditions": [{"name": "o",
          "type": "outlet_environment_pressure", "faces": [{"id": 2}], "values": {"pressure": -101325}}]})",
       "p.json: conditions[0].values.pressure: must be above zero"},
      {"a preview on two planes",
       R"({"version": 1, "model": "m", "previews": [{"name": "p", "plane": {"x": 0, "y": 1}, "parameter": "Pressure"}]})",
       "p.json: previews[0].plane: needs one of x, y, z with its value"},
      {"a preview named with a folder",
       R"({"version": 1, "model": "m", "previews": [{"name": "../p", "plane": {"x": 0}, "parameter": "Pressure"}]})",
       "p.json: previews[0].name: must be a file name without folders"},
      {"a preview of an unknown kind",
       R"({"version": 1, "model": "m", "previews": [{"name": "p", "plane": {"z": 0}, "parameter": "P", "kind": "x"}]})",
       "p.json: previews[0].kind: must be contours, isolines or vectors"},
      {"a preview wider than a picture may be",
       R"({"version": 1, "model": "m", "previews": [{"name": "p", "plane": {"z": 0}, "parameter": "P", "width": 9000}]})",
       "p.json: previews[0].width:"},
      {"a preview range of one number",
       R"({"version": 1, "model": "m", "previews": [{"name": "p", "plane": {"z": 0}, "parameter": "P", "range": [1]}]})",
       "p.json: previews[0].range: must be \"table\" or a list [MIN, MAX]"},
      {"a wall coefficient without the temperature outside",
       R"({"version": 1, "model": "m", "heat_conduction_in_solids": true, "conditions": [{"name": "w",
          "type": "real_wall", "faces": [{"id": 1}], "values": {"heat_transfer_coefficient": 50}}]})",
       "p.json: conditions[0].values.heat_transfer_coefficient: needs both \"heat_transfer_coefficient\" and \"external_temperature\""},
      {"a temperature outside without the coefficient",
       R"({"version": 1, "model": "m", "heat_conduction_in_solids": true, "conditions": [{"name": "w",
          "type": "real_wall", "faces": [{"id": 1}], "values": {"external_temperature": 250}}]})",
       "p.json: conditions[0].values.external_temperature: needs both"},
      {"a wall coefficient of zero",
       R"({"version": 1, "model": "m", "heat_conduction_in_solids": true, "conditions": [{"name": "w",
          "type": "real_wall", "faces": [{"id": 1}], "values": {"heat_transfer_coefficient": 0, "external_temperature": 250}}]})",
       "p.json: conditions[0].values.heat_transfer_coefficient: must be positive"},
      {"a temperature outside below zero",
       R"({"version": 1, "model": "m", "heat_conduction_in_solids": true, "conditions": [{"name": "w",
          "type": "real_wall", "faces": [{"id": 1}], "values": {"heat_transfer_coefficient": 5, "external_temperature": -1}}]})",
       "p.json: conditions[0].values.external_temperature: must be above zero"},
      {"a wall coefficient beside a wall temperature in solids",
       R"({"version": 1, "model": "m", "heat_conduction_in_solids": true, "conditions": [{"name": "w",
          "type": "real_wall", "faces": [{"id": 1}], "values": {"heat_transfer_coefficient": 5,
          "external_temperature": 250, "wall_temperature": 300}}]})",
       "p.json: conditions[0].values.heat_transfer_coefficient: takes no \"wall_temperature\" beside it"},
      {"a wall coefficient without a wall temperature or conduction in solids",
       R"({"version": 1, "model": "m", "conditions": [{"name": "w", "type": "real_wall", "faces": [{"id": 1}],
          "values": {"heat_transfer_coefficient": 5, "external_temperature": 250}}]})",
       "p.json: conditions[0].values.heat_transfer_coefficient: needs \"wall_temperature\" without heat conduction"},
      {"a wall heat flux beside a wall temperature",
       R"({"version": 1, "model": "m", "conditions": [{"name": "w", "type": "real_wall", "faces": [{"id": 1}],
          "values": {"heat_flux": 1e4, "wall_temperature": 300}}]})",
       "p.json: conditions[0].values.heat_flux: takes no \"wall_temperature\" or \"heat_transfer_coefficient\""},
      {"a heat flux on an opening",
       R"({"version": 1, "model": "m", "conditions": [{"name": "o", "type": "static_pressure", "faces": [{"id": 1}],
          "values": {"heat_flux": 1e4}}]})",
       "p.json: conditions[0].values.heat_flux: is not a value of a \"static_pressure\" condition"},
      {"a condition from results without its file",
       R"({"version": 1, "model": "m", "conditions": [{"name": "z", "type": "from_results", "faces": [{"id": 1}]}]})",
       "p.json: conditions[0].file:"},
      {"a condition from results of an unknown kind",
       R"({"version": 1, "model": "m", "conditions": [{"name": "z", "type": "from_results", "faces": [{"id": 1}],
          "file": "a.fld", "values": {"kind": 2.5}}]})",
       "p.json: conditions[0].values.kind: must be 0, 1, 2, 3 or 4"},
      {"a condition from results on an unknown side",
       R"({"version": 1, "model": "m", "conditions": [{"name": "z", "type": "from_results", "file": "a.fld",
          "sides": ["x_min", "x_low"]}]})",
       "p.json: conditions[0].sides[1]: unknown side \"x_low\""},
      {"a condition from results naming a side twice",
       R"({"version": 1, "model": "m", "conditions": [{"name": "z", "type": "from_results", "file": "a.fld",
          "sides": ["y_max", "y_max"]}]})",
       "p.json: conditions[0].sides[1]: names the side \"y_max\" twice"},
      {"a condition from results holding nothing",
       R"({"version": 1, "model": "m", "conditions": [{"name": "z", "type": "from_results", "file": "a.fld"}]})",
       "p.json: conditions[0]: needs \"faces\" or \"sides\""},
      {"a results file on a wall",
       R"({"version": 1, "model": "m", "conditions": [{"name": "w", "type": "real_wall", "faces": [{"id": 1}],
          "file": "a.fld"}]})",
       "p.json: conditions[0].file: is taken by a \"from_results\" condition only"},
      {"a feature of another type",
       R"({"version": 1, "model": "m", "features": [{"name": "C", "type": "chamfer", "radius": 1}]})",
       "p.json: features[0].type: must be \"fillet\""},
      {"a fillet without radius", R"({"version": 1, "model": "m", "features": [{"name": "F", "type": "fillet"}]})",
       "p.json: features[0].radius: is missing"},
      {"a fillet of radius 0",
       R"({"version": 1, "model": "m", "features": [{"name": "F", "type": "fillet", "radius": 0}]})",
       "p.json: features[0].radius: must be above 0"},
      {"a fillet named twice",
       R"({"version": 1, "model": "m", "features": [{"name": "F", "type": "fillet", "radius": 1},
          {"name": "F", "type": "fillet", "radius": 2}]})",
       "p.json: features[1].name: names \"F\" twice"},
      {"a fillet face id of 0",
       R"({"version": 1, "model": "m", "features": [{"name": "F", "type": "fillet", "radius": 1, "faces": [0]}]})",
       "p.json: features[0].faces[0]:"},
      {"local points not in threes",
       R"({"version": 1, "model": "m", "local_mesh": [{"name": "l", "points": [1, 2]}]})",
       "p.json: local_mesh[0].points: needs three coordinates per point"},
  };
  // Numbers in the rows sit at the edge of a rule where they can. 18446744073709551615 is 2^64 -
  // 1, which would turn into -1 in a signed 64-bit integer, so it must be caught before such a
  // conversion. The fixed count of 1000 and one cell for the free interval make 1001, one more
  // than an axis may have.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The heat rows for walls test values in combination: a transfer coefficient and an outside
    // temperature go together, and beside them a wall temperature is refused with heat conduction
    // in solids but required without it. A change to one of these rules has to be weighed against
    // the other rows.
    SProjectFile p;
    // A marker for the last check of the loop: a failed parse must leave the caller's project as
    // it was, even when the fault comes after fields that were read without trouble.
    p.name = "untouched";
    std::string error;
    EXPECT_FALSE(ParseProjectFile(c.text, "p.json", &p, &error));
    // With a start position of 0, rfind tries offset 0 alone, so this asks whether the error
    // begins with the message. That is stricter than a search, because the file name and the path
    // must stand in front.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_EQ(p.name, "untouched");
  }
}

// A goal's parameter is its type code or the name of its quantity, full or
// short in any case; by name the project is the one given by code.
TEST(ProjectFile, GoalParameterTakesTheQuantitysName) {
  // The parameter goes into the JSON as it is, so a name has to bring its own quotes and a code
  // must come without them. The closing characters end the values, the goal, the list of goals and
  // the project.
  const auto project = [](const std::string& parameter) {
    return R"({"version": 1, "model": "m", "goals": [{"name": "g", "type": "surface_average", "values": {"parameter": )" +
           parameter + "}}]}";
  };
  // The names mix full and short forms and upper and lower case on purpose, for example "t" for 1
  // and "solid temperature" for 11.
  const std::pair<const char*, int> cases[] = {{"Pressure", 0},        {"t", 1},
                                               {"Mass Flow Rate", 3},  {"solid temperature", 11},
                                               {"Total Pressure", 17}, {"Velocity", 20},
                                               {"Mach", 28},           {"Z-velocity", 46}};
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    SProjectFile byName, byCode;
    std::string error;
    ASSERT_TRUE(ParseProjectFile(project("\"" + std::string(name) + "\""), "p.json", &byName, &error)) << error;
    ASSERT_TRUE(ParseProjectFile(project(std::to_string(code)), "p.json", &byCode, &error)) << error;
    // Equality of the projects means that the name is turned into the code while reading and
    // leaves no trace, so a project given by name is written back with the number.
    EXPECT_TRUE(byName == byCode);
    // This pins the code itself, which the comparison of two parsed projects cannot do. If the
    // value were missing, at() would throw and the test would fail.
    EXPECT_EQ(byName.goals.at(0).values.at("parameter"), code);
  }
}

TEST(ProjectFile, MissingFileIsReported) {
  SProjectFile p;
  std::string error;
  EXPECT_FALSE(ReadProjectFile("/nonexistent/project.json", &p, &error));
  // The whole message is compared: a fault of the file itself has the path and a reason, but no
  // field between them.
  EXPECT_EQ(error, "/nonexistent/project.json: does not exist");
}

// A folder or a FIFO under the project file's name is refused at once: the
// FIFO would otherwise block the reader until some writer came.
TEST(ProjectFile, OnlyARegularFileIsRead) {
  // An array and not a pointer to a literal, because mkdtemp writes the name it has chosen over
  // the six X characters.
  char pattern[] = "/tmp/qvproject-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // The folder carries the usual name of a project file, so its name gives no hint and the reader
  // has to look at what kind of entry it is.
  std::filesystem::create_directory(dir / "project.json");
  // A FIFO needs no writer to exist, and none is opened in this test.
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  for (const char* name : {"project.json", "fifo.json"}) {
    SCOPED_TRACE(name);
    SProjectFile p;
    std::string error;
    // The kind of the file has to be checked before a blocking open. If that order were lost, the
    // FIFO case would hang here instead of reporting a failure.
    EXPECT_FALSE(ReadProjectFile((dir / name).string(), &p, &error));
    EXPECT_EQ(error, (dir / name).string() + ": is not a regular file");
  }
  std::filesystem::remove_all(dir);
}

// Objects of many keys are read in n log n (they took seconds when each key
// was looked up among the ones before it).
TEST(ProjectFile, ObjectOfManyKeysIsRead) {
  // Comparing a new key with the ones before it would take about 100000 * 100000 / 2 = 5 * 10^9
  // comparisons, against some 17 per key in a sorted lookup. The test measures no time, so a
  // return to the slow way shows as a long run and not as a failed check.
  constexpr int kKeys = 100000;
  std::string text = R"({"version": 1, "model": "m", "goals": [{"name": "g", "type": "surface_average", "values": {)";
  // The keys run downwards from v99999 to v0, and the last one gets no comma because i is 0 there.
  // The parentheses keep the choice of the comma apart from the string sum, as + binds more
  // tightly than ?:.
  for (int i = kKeys - 1; i >= 0; --i) text += "\"v" + std::to_string(i) + "\": " + std::to_string(i) + (i ? ", " : "");
  text += "}}]}";
  SProjectFile p;
  std::string error;
  // every value is read before the first one the goal does not take is named
  ASSERT_FALSE(ParseProjectFile(text, "p.json", &p, &error));
  // v0 stands last in the text but sorts first among the keys. Naming it shows that the values are
  // checked in key order after the object has been read; a check made while reading would have
  // stopped at v99999.
  EXPECT_EQ(error, "p.json: goals[0].values.v0: is not a value of a \"surface_average\" goal");
}

TEST(ProjectSettings, ArraysCarryDefaultsNamedValuesAndOverrides) {
  SProjectFile p = FullProject();
  const std::array<double, 6> domain = {-1, 2, -3, 4, -5, 6};
  SSettingsArrays s = BuildSettingsArrays(p, domain);
  // The sizes are asserted and not just expected, since the checks below index up to the last
  // entry and would read past the end of shorter arrays.
  ASSERT_EQ(s.I.size(), 100u);
  ASSERT_EQ(s.D.size(), 100u);
  ASSERT_EQ(s.a.size(), 320u);
  // The counts 12, 34 and 56 of the project, in axis order.
  EXPECT_EQ(s.I[0], 12);
  EXPECT_EQ(s.I[1], 34);
  EXPECT_EQ(s.I[2], 56);
  // The capture level of the project. The override table has no entry for index 10 of I, so the
  // named field must come through.
  EXPECT_EQ(s.I[10], 3);
  EXPECT_EQ(s.I[15], 1);  // override
  EXPECT_EQ(s.I[32], 1);
  EXPECT_EQ(s.I[46], 500);
  EXPECT_EQ(s.I[61], 2);
  EXPECT_EQ(s.I[93], 3);
  EXPECT_EQ(s.I[98], 1);
  // An override in the last place of I, beside the one at index 15.
  EXPECT_EQ(s.I[99], 7);
  // The domain is stored twice, at the start of D and at the start of a, in the order in which it
  // was passed in. A change to one of the two places must be made in the other.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(s.D[k], domain[k]);
    EXPECT_EQ(s.a[k], domain[k]);
  }
  // Index 10 is shared by overrides of different arrays: this 0.5 belongs to D and must not touch
  // I[10], which was checked to be 3.
  EXPECT_EQ(s.D[10], 0.5);
  EXPECT_EQ(s.a[114], 1.0);
  EXPECT_EQ(s.a[117], 1.0);
  // The y component of gravity. Exact comparison is right here, because the number is carried over
  // and not computed.
  EXPECT_EQ(s.a[235], -9.81);
  // The override in the last of the 320 entries of a.
  EXPECT_EQ(s.a[319], -1.25);
  EXPECT_EQ(s.I[88], 1);      // solids only
  EXPECT_EQ(s.a[115], -1.0);  // laminar
}

TEST(ProjectSettings, FlowNamesTheTurbulenceSwitch) {
  // One signed number holds the three choices: -1 for laminar, 0 for turbulent and 1 for both. A
  // new flow name needs a value of its own in this scheme.
  const std::pair<const char*, double> cases[] = {{"laminar", -1.0}, {"turbulent", 0.0}, {"laminar_and_turbulent", 1.0}};
  for (const auto& [flow, value] : cases) {
    SProjectFile p;
    p.flow = flow;
    // The settings are built straight from a project that has no model and was not read from a
    // file, so the builder must not rely on the reader's checks having run.
    EXPECT_EQ(BuildSettingsArrays(p, {0, 1, 0, 1, 0, 1}).a[115], value) << flow;
  }
  // The counterpart of the check on the full project: the solids-only switch must be 0 unless it
  // is asked for.
  EXPECT_EQ(BuildSettingsArrays(SProjectFile{}, {0, 1, 0, 1, 0, 1}).I[88], 0);
}

// The porous flag (a[111]) is on exactly when a porous medium is given.
TEST(ProjectSettings, PorousMediaSwitchThePorousFlagOn) {
  SProjectFile p;
  const std::array<double, 6> domain = {0, 1, 0, 1, 0, 1};
  // With no conditions at all the flag has to be 0, so an empty list must be handled too.
  EXPECT_EQ(BuildSettingsArrays(p, domain).a[111], 0.0);
  SFeature wall;
  wall.type = "real_wall";
  p.conditions.push_back(wall);
  // A condition of another type leaves the flag off; it is the type that decides and not the
  // presence of a condition.
  EXPECT_EQ(BuildSettingsArrays(p, domain).a[111], 0.0);
  SFeature plug;
  plug.type = "porous_medium";
  p.conditions.push_back(plug);
  // The porous medium is second in the list, behind the wall, so the builder has to look past the
  // first condition.
  EXPECT_EQ(BuildSettingsArrays(p, domain).a[111], 1.0);
}

TEST(ProjectSettings, DomainGrowsAroundTheModel) {
  SProjectFile p;
  // The box of the model has a different order from the domain: first the low corner (0, 0, 0),
  // then the high corner (1, 2, 4). Mixing up the two layouts would give wrong bounds without an
  // error, as both are arrays of six doubles.
  const std::array<double, 6> box = {0, 0, 0, 1, 2, 4};
  auto internal = ComputationalDomain(p, box);
  // An internal problem gets a margin of one hundredth of the model's size along the axis. The
  // sizes are 1, 2 and 4, so the low x bound is 0 - 0.01, the high y bound 2 + 0.02 and the high z
  // bound 4 + 0.04.
  EXPECT_DOUBLE_EQ(internal[0], -0.01);
  EXPECT_DOUBLE_EQ(internal[3], 2.02);
  EXPECT_DOUBLE_EQ(internal[5], 4.04);
  p.problem = "external";
  auto external = ComputationalDomain(p, box);
  // For an external problem the margin is the full size along the axis: 0 - 1 = -1 at the low x
  // side and 4 + 4 = 8 at the high z side.
  EXPECT_DOUBLE_EQ(external[0], -1.0);
  EXPECT_DOUBLE_EQ(external[5], 8.0);
  p.hasDomain = true;
  p.domain = {1, 2, 3, 4, 5, 6};
  // A domain given by the project takes precedence over the box and comes back without a margin,
  // although the problem is still external here. Hence the exact comparison.
  EXPECT_EQ(ComputationalDomain(p, box), p.domain);
}

}  // namespace
}  // namespace qvhost

// The project object of the stand-in add-in: opening project folders, the
// numbered slots, the geometry database, and faults of the project and the
// model.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepTools.hxx>
#include <gp_Pln.hxx>

#include "host/addin/engineering_db.h"
#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "host/addin/qv_project.h"
#include "host/addin/project_units.h"
#include "host/addin/terminal_monitor.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/ILocalMeshSetting.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVHostModel.h"
#include "common/services/c_terminal.h"
#include "host_fixtures.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

// The examples are opened without a monitor. attach takes over the reference that Open returns
// without adding one, so the pointer releases it at the end of the test. A failed open leaves the
// pointer empty and the reason in error, so callers assert the pointer before they use it.
ComPtr<CQVProject> OpenExample(const char* name, std::string* error) {
  return ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/" + name, nullptr, error));
}

using test::TempFolder;

// The figures expected here belong to the pipe example; a change to its project.json or its model
// has to be carried over to them.
TEST(QvProject, PipeSlotsAnswerFromTheProjectFile) {
  std::string error;
  auto project = OpenExample("pipe", &error);
  ASSERT_TRUE(project) << error;
  std::wstring path;
  ASSERT_EQ(project->GetDocumentPath(&path), S_OK);
  EXPECT_EQ(fs::path(path).filename(), "pipe.step");
  EXPECT_TRUE(fs::path(path).is_absolute());
  std::vector<int32_t> I;
  std::vector<double> D, a;
  ASSERT_EQ(project->GetIntegerSettings(&I), S_OK);
  ASSERT_EQ(project->GetRunSettings(&D), S_OK);
  ASSERT_EQ(project->GetRealSettings(&a), S_OK);
  // The sizes are asserted, not merely expected, because the entries are then read with
  // operator[], which does not check its range. A shorter array has to end the test here.
  ASSERT_EQ(I.size(), 100u);
  ASSERT_EQ(D.size(), 100u);
  ASSERT_EQ(a.size(), 320u);
  // The same 40 comes back further down as the cell count of the one interval between the control
  // planes of axis 2.
  EXPECT_EQ(I[2], 40);
  EXPECT_EQ(I[46], 200);
  EXPECT_LT(D[4], 0.0);   // the domain encloses the model's z = 0
  EXPECT_GT(D[5], 0.11);
  // Both start at -1, which is neither expected answer, so a slot that returns S_OK without
  // writing its result is noticed.
  int32_t plane = -1, level = -1;
  ASSERT_EQ(project->GetPlaneSetting(&plane), S_OK);
  EXPECT_EQ(plane, 0);
  ASSERT_EQ(project->GetCaptureLevel(&level), S_OK);
  EXPECT_EQ(level, 2);
  // without control planes each axis spans the domain with its base cells
  SControlPlanes planes;
  ASSERT_EQ(project->GetControlPlanes(2, &planes), S_OK);
  // Two planes bound one interval, hence the single cell count checked below.
  ASSERT_EQ(planes.planes.size(), 2u);
  // D holds the domain as a minimum and a maximum for each axis in turn, so axis n starts at
  // D[2n]: for axis 2 that is D[4]. The value is handed on unchanged, which is why plain equality
  // is enough.
  EXPECT_EQ(planes.planes[0], D[4]);
  EXPECT_EQ(planes.cellCounts, std::vector<int32_t>{40});
  // Axes count from 0, so 3 is the first index past the last axis.
  EXPECT_EQ(project->GetControlPlanes(3, &planes), E_INVALIDARG);
  // the inlet and the outlet are the openings
  ComPtr<IQVCollection> openings;
  ASSERT_EQ(project->GetOpenings(openings.out()), S_OK);
  int32_t count = 0;
  ASSERT_EQ(openings->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  ComPtr<IUnknown> item;
  // Collections count their items from 1, unlike the axes and the vectors in this test. With two
  // openings, 1 and 2 are valid and 3 is the first index refused, with DISP_E_BADINDEX.
  ASSERT_EQ(openings->GetItem(1, item.out()), S_OK);
  ComPtr<IModelFace> face;
  ASSERT_EQ(item->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(face.out())), S_OK);
  SFaceBox box;
  ASSERT_EQ(face->GetBox(&box), S_OK);
  // Equal lowest and highest z mean a flat face lying across the z axis, here 0.005 above the
  // model's z = 0.
  EXPECT_NEAR(box.min[2], 0.005, 1e-9);
  EXPECT_NEAR(box.max[2], 0.005, 1e-9);
  EXPECT_EQ(openings->GetItem(3, item.out()), DISP_E_BADINDEX);
  ComPtr<IQVCollection> local;
  ASSERT_EQ(project->GetLocalMeshSettings(local.out()), S_OK);
  ASSERT_EQ(local->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(project->SetState(QV_STATE_CAPTURE_DONE), S_OK);
  EXPECT_EQ(project->LastState(), QV_STATE_CAPTURE_DONE);
}

// The solver takes the flow regime from the project's laminar-flow slot
// and its own configuration from settings entry a[115]: both must say the
// same, or a laminar run solves the turbulence equations all the same.
TEST(QvProject, LaminarFlowAnswerFollowsTheRunSettings) {
  const struct {
    const char* example;
    int32_t regime;
  } cases[] = {{"pipe", 1}, {"duct", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    std::string error;
    auto project = OpenExample(c.example, &error);
    ASSERT_TRUE(project) << error;
    // Zero is neither of the two expected answers, 1 and -1, so an answer that was not written
    // cannot pass.
    int32_t regime = 0;
    ASSERT_EQ(project->GetLaminarFlow(&regime), S_OK);
    EXPECT_EQ(regime, c.regime);
    std::vector<double> a;
    ASSERT_EQ(project->GetRealSettings(&a), S_OK);
    // The entry is a double and the expectation an integer. 1 and -1 convert exactly, so equality
    // needs no tolerance.
    EXPECT_EQ(a[115], c.regime);
  }
}

// The database is read with a cursor: Initialize sets it to the start and GetNextGeometry moves it
// on by one record. The steps below therefore depend on their order: a full walk, one call past
// the end, then a fresh start. Each record that was filled goes to ReleaseGeometryRecord after the
// last use of its faces.
TEST(QvProject, GeometryDatabaseListsGeometriesThenTheDomain) {
  std::string error;
  auto project = OpenExample("channel", &error);
  ASSERT_TRUE(project) << error;
  ComPtr<IGeometryDB> db;
  int32_t reserved = -1;
  ASSERT_EQ(project->GetGeometryDatabase(db.out(), &reserved), S_OK);
  EXPECT_EQ(reserved, 0);
  ASSERT_EQ(db->Initialize(nullptr, 0), S_OK);
  int32_t count = 0;
  ASSERT_EQ(db->GetGeometryCount(&count), S_OK);
  ASSERT_EQ(count, 4);  // fluid, two solids, domain
  // The internal fluid is one region object: the channel's six inner faces
  // and the block's six, closed far off by six bound faces. Each solid is a
  // region too, the fluid side holding the solids up to it: the channel's
  // outer faces and the block's, then the channel's outer faces alone.
  // A solid carries its material's identifier; the project names no
  // default solid material for the domain.
  struct Expected {
    GeometryKind kind;
    const wchar_t* name;
    size_t bodies, faces, referenceFaces;
    const char* material;
  } expected[] = {{GeometryKind::Fluid, L"Fluid", 1, 18, 12, ""},
                  {GeometryKind::Solid, L"Channel", 1, 18, 12, "Insulator"},
                  {GeometryKind::Solid, L"Block", 1, 12, 6, "Aluminum"},
                  {GeometryKind::Solid, L"Computational Domain", 0, 0, 0, ""}};
  for (const auto& e : expected) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(e.kind) << " " << e.bodies);
    SGeometryRecord record;
    ASSERT_EQ(db->GetNextGeometry(&record), S_OK);
    EXPECT_EQ(record.kind, static_cast<int32_t>(e.kind));
    EXPECT_EQ(record.bodies.size(), e.bodies);
    // hasBodies repeats as a flag whether the body list has entries; of the four rows only the
    // domain, with no bodies, expects 0.
    EXPECT_EQ(record.hasBodies, e.bodies ? 1 : 0);
    EXPECT_EQ(record.faces.size(), e.faces);
    EXPECT_EQ(record.referenceFaces.size(), e.referenceFaces);
    EXPECT_GT(record.tolerance, 0.0);
    // The expectation stays GUID_NULL unless the row names a material, whose identifier is then
    // parsed from its text form.
    GUID material = GUID_NULL;
    if (*e.material != '\0') {
      ASSERT_EQ(UuidFromStringW(SolidIdOf(e.material).c_str(), &material), RPC_S_OK);
    }
    EXPECT_EQ(record.material, material) << e.material;
    // The triangles of a face come as flat arrays: a face with 2 triangles has to give 18 numbers
    // in triangles and 6 in tangents. The counts added up over the record's faces have to meet the
    // total that the record itself states.
    int32_t triangles = 0;
    for (IModelFace* face : record.faces) {
      SFaceTriangles t;
      ASSERT_EQ(db->GetFaceTriangles(face, &t), S_OK);
      EXPECT_EQ(t.triangles.size(), 9u * t.count);
      EXPECT_EQ(t.tangents.size(), 3u * t.count);
      triangles += t.count;
    }
    EXPECT_EQ(triangles, record.triangleCount);
    std::wstring name;
    // The name is looked up by the text form of the identifier just read, so this also checks that
    // the record and the project agree on the identifiers.
    ASSERT_EQ(project->GetGeometryName(GuidText(record.id), &name), S_OK);
    EXPECT_EQ(name, e.name);
    // The loop above uses the face pointers without references of its own, so the record may be
    // released only after it.
    ReleaseGeometryRecord(record);
  }
  SGeometryRecord past;
  // The four records have been read, so the fifth call finds nothing more and answers E_FAIL.
  EXPECT_EQ(db->GetNextGeometry(&past), E_FAIL);
  // A geometry made from one body carries the body key of that body's
  // reference faces in the first word of its identifier; the fluid of
  // several bodies and the domain carry a negative word.
  ComPtr<IQVHostModel> host;
  ASSERT_EQ(project->QueryInterface(IID_IQVHostModel, reinterpret_cast<void**>(host.out())), S_OK);
  const auto& model = *project->Model();
  const std::vector<SGeometryDef>& defs = project->Geometries();
  ASSERT_EQ(defs.size(), 4u);
  for (const SGeometryDef& def : defs) {
    SCOPED_TRACE(qv::to_utf8(def.name));
    int32_t word = 0;
    // Copying the bytes reads the first four of the identifier as a signed number without casting
    // the GUID's address to another type.
    std::memcpy(&word, &def.id, sizeof word);
    // The negative word keeps these identifiers apart from those made from a body, whose first
    // word is a body index and so not below zero.
    if (def.kind != GeometryKind::Solid || def.bodies.size() != 1) {
      EXPECT_LT(word, 0);
      continue;
    }
    EXPECT_EQ(word, def.bodies[0]);
    for (const SHostFace& f : model.Faces()) {
      if (f.body != def.bodies[0]) continue;
      // The start value -2 is no body index, so a key that was not written cannot equal the word.
      int32_t key = -2;
      ASSERT_EQ(host->GetBodyKey(f.id, &key), S_OK);
      EXPECT_EQ(key, word);
    }
  }
  // Initialize starts the walk again
  ASSERT_EQ(db->Initialize(nullptr, 0), S_OK);
  SGeometryRecord first;
  ASSERT_EQ(db->GetNextGeometry(&first), S_OK);
  EXPECT_EQ(first.kind, 0);
  // a bound face closing the fluid far off stands for no face of the model
  std::vector<IModelFace*> references;
  // Both flags start at 1, the opposite of what the bound face has to answer, so that an output
  // left untouched fails the test.
  int16_t flag = 1, valid = 1;
  // This relies on the order of the faces in the record: the twelve model faces come first and the
  // six bound faces last, so back() is a bound face.
  ASSERT_EQ(db->GetReferenceFaces(first.faces.back(), &references, &flag), S_OK);
  EXPECT_TRUE(references.empty());
  EXPECT_EQ(flag, 0);
  int32_t boundId = 0;
  ASSERT_EQ(db->GetReferenceFaceId(first.faces.back(), &boundId, &valid), S_OK);
  EXPECT_EQ(valid, 0);
  // every model face is its own reference face; its geometry is the first holding its body
  IModelFace* face = first.referenceFaces.back();
  ASSERT_EQ(db->GetReferenceFaces(face, &references, &flag), S_OK);
  ASSERT_EQ(references.size(), 1u);
  EXPECT_EQ(flag, 1);
  int32_t id = 0, faceId = 0, geometry = -1;
  ASSERT_EQ(db->GetReferenceFaceId(references[0], &id, &valid), S_OK);
  ASSERT_EQ(face->GetId(&faceId), S_OK);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(id, faceId);
  ASSERT_EQ(db->GetReferenceFaceGeometry(id, &geometry), S_OK);
  EXPECT_EQ(geometry, 0);
  // GetReferenceFaces hands out a reference for the face it lists, apart from those the record
  // holds, so it is released on its own.
  references[0]->Release();
  ReleaseGeometryRecord(first);
  std::vector<IModelFace*> all;
  ASSERT_EQ(db->GetFaceList(&all), S_OK);
  // These eighteen are the faces of the model: the channel's six outer and six inner ones and the
  // block's six. The fluid record also has eighteen, but it counts six bound faces in place of the
  // channel's outer ones.
  EXPECT_EQ(all.size(), 18u);
  for (IModelFace* f : all) f->Release();
  int16_t changed = 1;
  ASSERT_EQ(db->NeedsSerializing(&changed), S_OK);
  EXPECT_EQ(changed, 0);
  std::wstring name;
  EXPECT_EQ(project->GetGeometryName(L"{00000000-0000-0000-0000-000000000000}", &name), E_INVALIDARG);
}

TEST(QvProject, MonitorObjectIsTheOneGiven) {
  std::FILE* sink = std::tmpfile();
  auto monitor = ComPtr<IMonitor>::attach(CreateTerminalMonitor(sink, false));
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/pipe", monitor.get(), &error));
  ASSERT_TRUE(project) << error;
  ComPtr<IUnknown> object;
  ASSERT_EQ(project->GetMonitorObject(object.out()), S_OK);
  // The slot answers a plain IUnknown. Pointers to different interfaces of one object may differ,
  // so the object is asked for IMonitor before its address is compared with the one given.
  ComPtr<IMonitor> asked;
  ASSERT_EQ(object->QueryInterface(IID_IMonitor, reinterpret_cast<void**>(asked.out())), S_OK);
  EXPECT_EQ(asked.get(), monitor.get());
  std::fclose(sink);
}

TEST(QvProject, FaultsOfTheFolderTheFileAndTheModelAreNamed) {
  // The header stops right after the "model" key. Each row adds the file name, any further keys
  // and the closing brace, as in {"version": 1, "model": "model.step"}.
  const std::string header = R"({"version": 1, "model": )";
  std::string pipeStep = test::ExamplesDir() + "/pipe/pipe.step";
  // Besides a file to write, the model field holds the keywords that the loop below tests for:
  // "folder" and "fifo" put something other than a regular file in place of project.json, "fifo
  // model" does so for the model, and "junk" and "open" write models that cannot be used. A new
  // keyword needs a branch there.
  struct Case {
    const char* id;
    const char* model;        // file written as the model, "" for none, "pipe" for the example
    std::string project;      // project.json text, "" for none
    std::string message;      // expected start of the message, after the folder
  } cases[] = {
      {"no project file", "", "", "/project.json: does not exist"},
      {"project file is a folder", "folder", "", "/project.json: is not a regular file"},
      {"project file is a FIFO", "fifo", "", "/project.json: is not a regular file"},
      {"model is a FIFO", "fifo model", header + R"("model.step"})", "/project.json: model: \""},
      {"model missing", "", header + R"("absent.step"})", "/project.json: model: \""},
      {"model not STEP", "junk", header + R"("model.step"})", "/project.json: model: \""},
      {"unknown model format", "junk", header + R"("model.stl"})", "/project.json: model: \""},
      {"open body", "open", header + R"("model.brep"})", "/project.json: model: \""},
      {"no face at the point", "pipe",
       header + R"("model.step", "conditions": [{"name": "c", "type": "inlet_velocity", "faces": [{"at": [1, 1, 1]}]}]})",
       "/project.json: conditions[0].faces[0].at: no face of the model at (1, 1, 1)"},
      {"no face of that id", "pipe",
       header + R"("model.step", "goals": [{"name": "g", "type": "surface_average", "faces": [{"id": 99}]}]})",
       "/project.json: goals[0].faces[0].id: the model has no face 99"},
      {"unknown body", "pipe", header + R"("model.step", "solids": [{"body": "Lid", "material": "Copper"}]})",
       "/project.json: solids[0].body: the model has no body \"Lid\""},
      {"wrong type", "pipe", header + R"("model.step", "transient": 1})", "/project.json: transient: must be true or false"},
      {"domain override", "pipe", header + R"("model.step", "settings": {"D": {"1": -1000}}})",
       "/project.json: settings: the computational domain (D[0..5], a[0..5]) must have max above min on every axis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The folder is made anew for each row, so that a FIFO or a directory left by one row cannot
    // stand in the way of the next.
    TempFolder folder;
    const std::string model = c.model;
    // The copy is named model.step because the project texts of the pipe rows ask for that name.
    if (model == "pipe") fs::copy_file(pipeStep, folder.Path() / "model.step");
    // Both names are written for both junk rows; the project text decides which one is opened,
    // model.step for the unreadable content and model.stl for the format that is not known.
    if (model == "junk") {
      folder.Write("model.step", "ISO-10303-21;\nthis is not a model\n");
      folder.Write("model.stl", "solid nothing\nendsolid\n");
    }
    if (model == "open") {
      // A single 1 by 1 face in the plane z = 0 makes a well-formed BREP file that bounds no
      // volume, so the row fails on the open body and not on reading.
      TopoDS_Shape sheet = BRepBuilderAPI_MakeFace(gp_Pln(gp::Origin(), gp::DZ()), 0, 1, 0, 1).Shape();
      ASSERT_TRUE(BRepTools::Write(sheet, (folder.Path() / "model.brep").string().c_str()));
    }
    if (model == "folder") fs::create_directory(folder.Path() / "project.json");
    if (model == "fifo") {
      // An ordinary open for reading waits on a FIFO that has no writer. Code that opened the file
      // before looking at its type would hang here instead of reporting an error.
      ASSERT_EQ(mkfifo((folder.Path() / "project.json").c_str(), 0600), 0);
    }
    if (model == "fifo model") {
      ASSERT_EQ(mkfifo((folder.Path() / "model.step").c_str(), 0600), 0);
    }
    // The rows whose project.json is a folder or a FIFO leave the text empty, so nothing is
    // written over them; an ordinary open of the FIFO for writing would wait for a reader.
    if (!c.project.empty()) folder.Write("project.json", c.project);
    std::string error;
    auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder.Path().string(), nullptr, &error));
    EXPECT_FALSE(project);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // Some rows stop at the quote before the model's path, leaving the path and the reason after
    // it unchecked; the next test compares those endings in full.
    EXPECT_EQ(error.rfind(folder.Path().string() + c.message, 0), 0u) << error;
  }
  std::string error;
  // Open returns a raw pointer. It is expected to be null here, so there is no reference to attach
  // or release.
  EXPECT_FALSE(CQVProject::Open("/nonexistent/folder", nullptr, &error));
  EXPECT_EQ(error, "/nonexistent/folder: not a project folder");
}

// The model is loaded directly, without a project, so the whole message can be compared and not
// just its start.
TEST(QvProject, ModelMessagesSayWhatIsWrong) {
  TempFolder folder;
  folder.Write("junk.step", "not a step file at all");
  TopoDS_Shape sheet = BRepBuilderAPI_MakeFace(gp_Pln(gp::Origin(), gp::DZ()), 0, 1, 0, 1).Shape();
  ASSERT_TRUE(BRepTools::Write(sheet, (folder.Path() / "open.brep").string().c_str()));
  // The first line is the one that files from BRepTools begin with, so what makes this file
  // unreadable is the content after it.
  folder.Write("bad.brep", "DBRep_DrawableShape\ngarbage");
  // The ending starts with the quote that closes the path: for junk.step the full message is model
  // "<folder>/junk.step": not a readable STEP file.
  struct Case {
    const char* file;
    const char* ending;
  } cases[] = {
      {"junk.step", "\": not a readable STEP file"},
      {"open.brep", "\": body \"Body\" is not closed (it has faces that bound no volume)"},
      {"bad.brep", "\": not a readable BREP file"},
      // Whatever keeps a model from being opened, the message is the same.
      {"absent.brep", "\": cannot be opened"},
      {"folder.step", "\": cannot be opened"},
      {"fifo.step", "\": cannot be opened"},
  };
  // The directory and the FIFO carry the .step ending of a known format, so it is the opening that
  // fails and not the choice of a reader. absent.brep is deliberately not created.
  fs::create_directory(folder.Path() / "folder.step");
  ASSERT_EQ(mkfifo((folder.Path() / "fifo.step").c_str(), 0600), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = (folder.Path() / c.file).string(), error;
    EXPECT_FALSE(CHostModel::Load(path, &error));
    EXPECT_EQ(error, "model \"" + path + c.ending);
  }
}

TEST(QvProject, BrepModelsAreRead) {
  TempFolder folder;
  std::string path = (folder.Path() / "box.brep").string(), error;
  ASSERT_TRUE(BRepTools::Write(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(), path.c_str()));
  auto model = CHostModel::Load(path, &error);
  ASSERT_TRUE(model) << error;
  ASSERT_EQ(model->Bodies().size(), 1u);
  // The box was written without a name, so the body gets a numbered one, counting from 1.
  EXPECT_EQ(model->Bodies()[0].name, L"Body1");
  EXPECT_NEAR(model->Bodies()[0].volume, 6.0, 1e-12);
  EXPECT_EQ(model->Faces().size(), 6u);
  // The model's box lists the three minima and then the three maxima, unlike the project's domain,
  // which pairs the minimum and maximum of each axis. Code that carries values from one to the
  // other has to reorder them.
  EXPECT_EQ(model->Box(), (std::array<double, 6>{0, 0, 0, 1, 2, 3}));
}

TEST(QvProject, LocalMeshSettingsReachTheirBodiesAndFaces) {
  TempFolder folder;
  fs::copy_file(test::ExamplesDir() + "/channel/channel.step", folder.Path() / "channel.step");
  // The two entries cover different keys: the first names a body, a face by a point on it, a point
  // and a fluid cell level, the second only the automatic refinement. The order in the file is the
  // order of the collection read below.
  folder.Write("project.json", R"({"version": 1, "model": "channel.step",
    "local_mesh": [
      {"name": "Around the block", "volume_bodies": ["Block"], "faces": [{"at": [0.05, 0.02, 0.016]}],
       "points": [0.05, 0.02, 0.02], "fluid_cells": {"refine": true, "level": 3}},
      {"name": "Automatic", "automatic": true, "auto_refinement_level": 4, "auto_gap_size": 0.004}
    ]})");
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder.Path().string(), nullptr, &error));
  ASSERT_TRUE(project) << error;
  ComPtr<IQVCollection> settings;
  ASSERT_EQ(project->GetLocalMeshSettings(settings.out()), S_OK);
  int32_t count = 0;
  ASSERT_EQ(settings->GetCount(&count), S_OK);
  ASSERT_EQ(count, 2);
  ComPtr<IUnknown> item;
  ASSERT_EQ(settings->GetItem(1, item.out()), S_OK);
  ComPtr<ILocalMeshSetting> first;
  ASSERT_EQ(item->QueryInterface(IID_ILocalMeshSetting, reinterpret_cast<void**>(first.out())), S_OK);
  int16_t on = 0;
  int32_t level = 0;
  ASSERT_EQ(first->GetRefineFluidCells(&on), S_OK);
  ASSERT_EQ(first->GetFluidCellsLevel(&level), S_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(level, 3);
  ComPtr<IQVCollection> bodies, faces;
  ASSERT_EQ(first->GetVolumeComponents(bodies.out()), S_OK);
  ASSERT_EQ(bodies->GetCount(&count), S_OK);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(bodies->GetItem(1, item.out()), S_OK);
  // Body indices count from 0 while collection positions count from 1: the block is the model's
  // second body and the first item of this collection.
  EXPECT_EQ(BodyIndexOf(item.get()), 1);
  ASSERT_EQ(first->GetFaces(faces.out()), S_OK);
  ASSERT_EQ(faces->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  std::vector<double> points;
  ASSERT_EQ(first->GetPoints(&points), S_OK);
  // Points come back as a flat list of coordinates, so one point gives three numbers.
  EXPECT_EQ(points.size(), 3u);
  ASSERT_EQ(settings->GetItem(2, item.out()), S_OK);
  ComPtr<ILocalMeshSetting> second;
  ASSERT_EQ(item->QueryInterface(IID_ILocalMeshSetting, reinterpret_cast<void**>(second.out())), S_OK);
  double gap = 0;
  ASSERT_EQ(second->GetAutomatic(&on), S_OK);
  ASSERT_EQ(second->GetAutoRefinementLevel(&level), S_OK);
  ASSERT_EQ(second->GetAutoGapSize(&gap), S_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(level, 4);
  // The text 0.004 and the literal round to the same double, so exact equality shows that the gap
  // size is passed on without scaling.
  EXPECT_EQ(gap, 0.004);
}

TEST(TerminalMonitor, PrintsLogLinesAndProgress) {
  EXPECT_EQ(ProgressBar(0, 10), "[          ]   0%");
  // The filled part is rounded down: 55 percent of 10 columns is 5.5, shown as 5 marks, while the
  // number keeps its 55. Values above 100 are cut to 100, as the next line shows.
  EXPECT_EQ(ProgressBar(55, 10), "[#####     ]  55%");
  EXPECT_EQ(ProgressBar(250, 4), "[####] 100%");
  std::FILE* sink = std::tmpfile();
  ASSERT_TRUE(sink);
  auto monitor = ComPtr<IMonitor>::attach(CreateTerminalMonitor(sink, false));
  BSTR line = qv::bstr_from_wstring(L"Geometries initialization:\n");
  ASSERT_EQ(monitor->LogText(33, line), S_OK);
  // The caller still owns the string after LogText and frees it.
  SysFreeString(line);
  ASSERT_EQ(monitor->NotifyInt(13, 10), S_OK);
  ASSERT_EQ(monitor->NotifyInt(13, 15), S_OK);  // same tenth: not printed again
  ASSERT_EQ(monitor->NotifyInt(13, 100), S_OK);
  // The end of the run adds no text of its own: the expected output ends with the bar for 100
  // percent.
  ASSERT_EQ(monitor->RunEnd(), S_OK);
  // A stream that was written to has to be repositioned before it is read, so the rewind does more
  // than go back to the start.
  std::rewind(sink);
  char buffer[512] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, sink);
  std::fclose(sink);
  std::string text(buffer, n);
  EXPECT_EQ(text, "Geometries initialization:\n" + ProgressBar(10, 40) + "\n" + ProgressBar(100, 40) + "\n");
}

// Sends a byte-record notice as the solver's terminal does.
HRESULT SendRecord(IMonitor* monitor, HRESULT (IMonitor::*slot)(VARIANT), const std::vector<uint8_t>& bytes) {
  // The VARIANT is passed by value, which copies the structure but not the byte array it points
  // to; that array stays with v.
  qv::Variant v;
  terminal_make_byte_variant(v.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  return (monitor->*slot)(*v.get());
}

// The type of the value sets how many bytes are written, four for int32_t and eight for double.
// The caller has to make sure that offset plus that size stays within the record. Copying the
// bytes works at any alignment.
template <class T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Closes the stream after reading it, so it can be called once per sink and only as the last use.
// At most 2047 characters are returned, which bounds what a test can compare.
std::string Printed(std::FILE* sink) {
  std::rewind(sink);
  char buffer[2048] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, sink);
  std::fclose(sink);
  return std::string(buffer, n);
}

// Iteration rows and goal values are printed as they come, a goal under
// the name its definition gave; records too short or of another type are
// skipped.
TEST(TerminalMonitor, PrintsIterationRowsAndGoalValues) {
  std::FILE* sink = std::tmpfile();
  ASSERT_TRUE(sink);
  auto monitor = ComPtr<IMonitor>::attach(CreateTerminalMonitor(sink, false));
  BSTR name = qv::bstr_from_wstring(L"Mean velocity");
  // The first argument is the goal's index; the goal records sent below carry the same number in
  // their first four bytes, and that is how the name is found.
  ASSERT_EQ(monitor->GoalInfo(1, 11, 0, 1, name, nullptr), S_OK);
  SysFreeString(name);
  // An iteration record has 32 bytes: the iteration number at 0, then doubles for the CPU time at
  // 8, the physical time at 16 and the travels at 24.
  std::vector<uint8_t> iteration(32, 0);
  Put<int32_t>(iteration, 0, 12);
  Put(iteration, 8, 3.0);
  Put(iteration, 16, 0.25);
  Put(iteration, 24, 0.5);
  ASSERT_EQ(SendRecord(monitor.get(), &IMonitor::IterationRecord, iteration), S_OK);
  // A goal record has 80 bytes: the index at 0, the progress at 4, then doubles for the delta at
  // 16, the criterion at 24, the value at 32 and the average at 40. The remaining bytes stay zero.
  std::vector<uint8_t> goal(80, 0);
  Put(goal, 16, 0.02);
  Put(goal, 24, 0.01);
  Put(goal, 32, 1.5);
  Put(goal, 40, 1.4);
  // The progress comes in permille; 10000 marks an invalid goal.
  for (auto [index, permille] : {std::pair{1, 400}, {2, 1000}, {3, 10000}}) {
    // Only goal 1 was announced through GoalInfo, so goals 2 and 3 are printed by their number. A
    // progress of 400 becomes 40%.
    Put<int32_t>(goal, 0, index);
    Put<int32_t>(goal, 4, permille);
    ASSERT_EQ(SendRecord(monitor.get(), &IMonitor::GoalValue, goal), S_OK);
  }
  // One byte less than the record accepted above. The bytes that remain are unchanged, so the
  // length alone makes the monitor skip it; it still answers S_OK, as it does for the goal record
  // of 79 bytes.
  iteration.resize(31);
  ASSERT_EQ(SendRecord(monitor.get(), &IMonitor::IterationRecord, iteration), S_OK);
  goal.resize(79);
  ASSERT_EQ(SendRecord(monitor.get(), &IMonitor::GoalValue, goal), S_OK);
  // A zeroed VARIANT has the type VT_EMPTY and holds no byte array, so both calls answer S_OK and
  // print nothing.
  VARIANT empty{};
  ASSERT_EQ(monitor->IterationRecord(empty), S_OK);
  ASSERT_EQ(monitor->GoalValue(empty), S_OK);
  EXPECT_EQ(Printed(sink),
            "[monitor] goal 1: Mean velocity\n"
            "Iteration 12\tCPU time 3\tphysical time 0.25\ttravels 0.5\n"
            "  Mean velocity = 1.5\taverage 1.4\tdelta 0.02\tcriterion 0.01\tprogress 40%\n"
            "  goal 2 = 1.5\taverage 1.4\tdelta 0.02\tcriterion 0.01\tprogress 100%\n"
            "  goal 3 = 1.5\taverage 1.4\tdelta 0.02\tcriterion 0.01\tprogress invalid\n");
}

// Off a terminal the brief form shows no bar; its rows carry the goals'
// units, and the run's record keeps the last values for the summary.
TEST(TerminalMonitor, BriefFormOffATerminalShowsRowsWithUnitsAndNoBar) {
  std::FILE* sink = std::tmpfile();
  ASSERT_TRUE(sink);
  auto monitor = ComPtr<IMonitor>::attach(CreateTerminalMonitor(sink, false, true));
  // No unit is chosen here, and slot 12 still gets kg/s, the unit expected in the row and in the
  // run's record.
  SetMonitorUnitNames(monitor.get(), UnitNamesBySlot({}));
  BSTR name = qv::bstr_from_wstring(L"Inlet mass flow");
  ASSERT_EQ(monitor->GoalInfo(0, 12, 0, 1, name, nullptr), S_OK);  // slot 12: mass flow rate
  SysFreeString(name);
  // None of these four reports may leave a trace in the output compared below.
  for (int percent : {10, 61, 42, 100}) ASSERT_EQ(monitor->NotifyInt(13, percent), S_OK);
  std::vector<uint8_t> iteration(32, 0);
  Put<int32_t>(iteration, 0, 7);
  Put(iteration, 24, 0.5);
  ASSERT_EQ(SendRecord(monitor.get(), &IMonitor::IterationRecord, iteration), S_OK);
  std::vector<uint8_t> goal(80, 0);
  // The index at offset 0 stays zero and so matches the goal announced above as number 0; 1000
  // permille is the 100% at the end of the row.
  Put<int32_t>(goal, 4, 1000);
  Put(goal, 32, 0.15659);
  ASSERT_EQ(SendRecord(monitor.get(), &IMonitor::GoalValue, goal), S_OK);
  ASSERT_EQ(monitor->EndGoalUpdate(), S_OK);
  // The record is copied out while the monitor still exists, so it can be checked after the
  // monitor has been released.
  const SRunRecord record = MonitorRunRecord(monitor.get());
  monitor.reset();  // the monitor writes to its stream until it goes
  EXPECT_EQ(Printed(sink), "Iteration 7, travels 0.5: Inlet mass flow = 0.15659 kg/s (100%)\n");
  EXPECT_EQ(record.iteration, 7);
  EXPECT_EQ(record.travels, 0.5);
  ASSERT_EQ(record.goals.size(), 1u);
  EXPECT_EQ(record.goals[0].unit, "kg/s");
  EXPECT_TRUE(record.goals[0].convergence);
}

// On a terminal the bar never moves back when the finishing progress does.
TEST(TerminalMonitor, ProgressBarKeepsItsLargestValue) {
  std::FILE* sink = std::tmpfile();
  ASSERT_TRUE(sink);
  // The first flag selects the terminal form and the second the brief one.
  auto monitor = ComPtr<IMonitor>::attach(CreateTerminalMonitor(sink, true, true));
  for (int percent : {61, 42}) ASSERT_EQ(monitor->NotifyInt(13, percent), S_OK);
  monitor.reset();
  // The bars are searched for instead of comparing the whole output, so the test does not settle
  // what else the terminal form writes. The two bars differ in both marks and number: at 40
  // columns 61 percent fills 24 and 42 percent fills 16.
  const std::string shown = Printed(sink);
  EXPECT_NE(shown.find(ProgressBar(61, 40)), std::string::npos) << shown;
  EXPECT_EQ(shown.find(ProgressBar(42, 40)), std::string::npos) << shown;
}

}  // namespace
}  // namespace qvhost

// The named bodies of STEP files as the product reads them, against the
// kernel's document framework reading the same file: the same bodies in the
// same order, with the same names, placements and vertices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>

#include "host/cad/host_model.h"
#include "host/cad/step_bodies.h"
#include "host_fixtures.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// --- the framework's reading -------------------------------------------

std::wstring LabelName(const TDF_Label& label) {
  // Gives an empty string when the label carries no name, which CollectLabel takes as the sign to
  // fall back on the outer name. The kernel's strings count from 1, and each of their 16-bit units
  // becomes one wchar_t.
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  const TCollection_ExtendedString& text = name->Get();
  std::wstring out;
  for (int i = 1; i <= text.Length(); ++i) out.push_back(static_cast<wchar_t>(text.Value(i)));
  return out;
}

// Walks an assembly depth first and appends one entry per placed leaf shape, so a part used twice
// appears twice. The order of the components fixes the order of the bodies. A label's own name
// wins; otherwise it takes the name handed down, which is the instance's name or, failing that,
// the enclosing assembly's.
void CollectLabel(const TDF_Label& label, const TopLoc_Location& location, const std::wstring& outerName,
                  NamedShapes* out) {
  std::wstring name = LabelName(label);
  if (name.empty()) name = outerName;
  if (XCAFDoc_ShapeTool::IsAssembly(label)) {
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(label, components);
    for (int i = 1; i <= components.Length(); ++i) {
      TDF_Label component = components.Value(i), referred;
      std::wstring componentName = LabelName(component);
      if (!XCAFDoc_ShapeTool::GetReferredShape(component, referred)) continue;
      // The outer placement stands on the left, so it applies after the component's own. The rod
      // of WriteAssembly, at x = 0.05 in "Pair", which is itself at z = 0.03 in "Rig", ends at
      // (0.05, 0, 0.03).
      CollectLabel(referred, location * XCAFDoc_ShapeTool::GetLocation(component),
                   componentName.empty() ? name : componentName, out);
    }
    return;
  }
  TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
  // Moved puts the gathered placement in front of any location the shape already has and shares
  // the geometry instead of copying it.
  if (!shape.IsNull()) out->emplace_back(name, shape.Moved(location));
}

// Gives the reference answer for a file: the free shapes, those no assembly refers to, are the
// roots of the walk. The document is closed on success and failure alike; the collected shapes
// outlive it because they hold their geometry by counted handles.
bool FrameworkBodies(const std::string& path, NamedShapes* out) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  // A length unit of 1.0 means metres, so it must be set before the transfer for the coordinates
  // to come out in metres.
  XCAFDoc_DocumentTool::SetLengthUnit(document, 1.0);
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  bool ok = reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(document);
  if (ok) {
    TDF_LabelSequence roots;
    XCAFDoc_DocumentTool::ShapeTool(document->Main())->GetFreeShapes(roots);
    for (int i = 1; i <= roots.Length(); ++i) CollectLabel(roots.Value(i), TopLoc_Location(), L"", out);
  }
  XCAFApp_Application::GetApplication()->Close(document);
  return ok;
}

// --- writing fixtures with the framework -------------------------------

struct SPart {
  const char* name;  // null: the label keeps no name
  TopoDS_Shape shape;
};

// Writes a document's shapes as one STEP file in metres.
bool WriteDocument(const Handle(TDocStd_Document)& document, const fs::path& path) {
  // Init comes first because it defines the write parameters; before it there is no
  // "write.step.unit" to set. The setting belongs to the process, not to this writer, and stays in
  // force afterwards.
  STEPCAFControl_Controller::Init();
  Interface_Static::SetCVal("write.step.unit", "M");
  STEPCAFControl_Writer writer;
  writer.SetNameMode(true);
  return writer.Transfer(document, STEPControl_AsIs) && writer.Write(path.string().c_str()) == IFSelect_RetDone;
}

// The caller must close the returned document through the application, as WriteParts and
// WriteAssembly do.
Handle(TDocStd_Document) NewDocument() {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  XCAFDoc_DocumentTool::SetLengthUnit(document, 1.0);
  return document;
}

TDF_Label AddPart(const Handle(XCAFDoc_ShapeTool)& tool, const SPart& part) {
  // With false, a compound is added as one shape instead of being broken up into an assembly of
  // its members.
  TDF_Label label = tool->AddShape(part.shape, false);
  // The true flag has the bytes read as UTF-8, which the accented name in the flat file test
  // needs.
  if (part.name) TDataStd_Name::Set(label, TCollection_ExtendedString(part.name, true));
  return label;
}

bool WriteParts(const std::vector<SPart>& parts, const fs::path& path) {
  Handle(TDocStd_Document) document = NewDocument();
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  for (const SPart& part : parts) AddPart(tool, part);
  const bool ok = WriteDocument(document, path);
  XCAFApp_Application::GetApplication()->Close(document);
  return ok;
}

TopLoc_Location Shifted(double x, double y, double z) {
  gp_Trsf trsf;
  trsf.SetTranslation(gp_Vec(x, y, z));
  return TopLoc_Location(trsf);
}

// Turns by an angle in radians about the line parallel to z through (x, 0, 0), so points on that
// line stay where they are.
TopLoc_Location Turned(double angle, double x) {
  gp_Trsf trsf;
  trsf.SetRotation(gp_Ax1(gp_Pnt(x, 0, 0), gp_Dir(0, 0, 1)), angle);
  return TopLoc_Location(trsf);
}

TopoDS_Shape Block(double size) { return BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(size, size, size)).Shape(); }

TopoDS_Shape Rod() {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.002, 0.01).Shape();
}

// An assembly "Rig": the block "Left" placed twice (the second instance
// turned), a sub-assembly "Pair" placed once that holds the rod "Right" and
// an unnamed block, and one instance named on its own.
bool WriteAssembly(const fs::path& path) {
  Handle(TDocStd_Document) document = NewDocument();
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  TDF_Label left = AddPart(tool, {"Left", Block(0.01)});
  TDF_Label right = AddPart(tool, {"Right", Rod()});
  TDF_Label plain = AddPart(tool, {nullptr, Block(0.003)});
  // An empty label that becomes an assembly through the components added to it. The parts it
  // refers to stop being free shapes, which leaves "Rig" as the only root of the file.
  TDF_Label pair = tool->NewShape();
  TDataStd_Name::Set(pair, "Pair");
  tool->AddComponent(pair, right, Shifted(0.05, 0, 0));
  // The right-hand factor acts first: the block is turned about the origin, then shifted.
  tool->AddComponent(pair, plain, Shifted(0.05, 0.02, 0) * Turned(0.3, 0.0));
  TDF_Label rig = tool->NewShape();
  TDataStd_Name::Set(rig, "Rig");
  tool->AddComponent(rig, left, TopLoc_Location());
  TDF_Label second = tool->AddComponent(rig, left, Shifted(0.02, 0.01, 0) * Turned(0.5, 0.02));
  // This names the instance, not the part. The part has a name of its own, so the body is still
  // expected to be called "Left".
  TDataStd_Name::Set(second, "Left again");
  tool->AddComponent(rig, pair, Shifted(0, 0, 0.03));
  // Rebuilds the assemblies' compound shapes from their components, so it has to follow the last
  // AddComponent and precede the writing.
  tool->UpdateAssemblies();
  const bool ok = WriteDocument(document, path);
  XCAFApp_Application::GetApplication()->Close(document);
  return ok;
}

// Replaces every `from` in a text file by `to`.
void Replace(const fs::path& path, const std::string& from, const std::string& to) {
  // The input stream is a temporary that closes at the end of its statement, before the same file
  // is opened for writing; the output stream likewise closes before any reader opens the file.
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::string s = text.str();
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, or the loop would never end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary) << s;
}

// --- comparing ---------------------------------------------------------

std::vector<double> Placement(const TopoDS_Shape& shape) {
  // Twelve numbers, row by row: three columns of rotation, then the translation in the fourth.
  // Rows and columns count from 1.
  const gp_Trsf trsf = shape.Location().Transformation();
  std::vector<double> out;
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 4; ++col) out.push_back(trsf.Value(row, col));
  return out;
}

// Coordinates include the shape's placement. A vertex is listed once for each edge use that
// reaches it, not once overall: a block gives 6 faces x 4 edges x 2 ends = 48 points. Equal lists
// therefore mean that the faces and edges also come in the same order.
std::vector<double> Vertices(const TopoDS_Shape& shape) {
  std::vector<double> out;
  for (TopExp_Explorer e(shape, TopAbs_VERTEX); e.More(); e.Next()) {
    const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(e.Current()));
    out.insert(out.end(), {p.X(), p.Y(), p.Z()});
  }
  return out;
}

// Placements and vertices are compared without tolerance, so both readings must give identical
// numbers. A failed ASSERT leaves only this function; the calling test goes on.
void ExpectSameBodies(const std::string& path) {
  SCOPED_TRACE(path);
  NamedShapes expected, read;
  ASSERT_TRUE(FrameworkBodies(path, &expected));
  std::string error;
  ASSERT_TRUE(ReadStepBodies(path, &read, &error)) << error;
  // Equal sizes are required before the loop, which indexes both lists with one counter.
  ASSERT_EQ(read.size(), expected.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].first, expected[i].first);
    EXPECT_EQ(read[i].second.ShapeType(), expected[i].second.ShapeType());
    EXPECT_EQ(read[i].second.Orientation(), expected[i].second.Orientation());
    EXPECT_EQ(Placement(read[i].second), Placement(expected[i].second));
    EXPECT_EQ(Vertices(read[i].second), Vertices(expected[i].second));
  }
}

// Takes the names from the loaded model rather than from ReadStepBodies, so it sees what a user of
// CHostModel sees. A failed load is reported as a test failure and gives an empty list.
std::vector<std::wstring> BodyNames(const std::string& path) {
  std::string error;
  auto model = CHostModel::Load(path, &error);
  EXPECT_TRUE(model) << error;
  std::vector<std::wstring> names;
  if (model)
    for (const SHostBody& body : model->Bodies()) names.push_back(body.name);
  return names;
}

// --- tests ---------------------------------------------------------------

TEST(StepBodies, ExampleModelsReadAsTheFrameworkReadsThem) {
  for (const char* name : {"pipe", "channel", "slot", "duct", "plug"})
    ExpectSameBodies(test::ExamplesDir() + "/" + name + "/" + name + ".step");
}

TEST(StepBodies, AssemblyInstancesKeepTheirNamesAndPlacements) {
  TempFolder folder;
  const fs::path path = folder.Path() / "rig.step";
  ASSERT_TRUE(WriteAssembly(path));
  ExpectSameBodies(path.string());
  // the block placed twice is two bodies, the second turned and moved
  std::string error;
  NamedShapes read;
  ASSERT_TRUE(ReadStepBodies(path.string(), &read, &error)) << error;
  // Two placements of "Left", then the rod and the plain block from "Pair": neither assembly is a
  // body itself.
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].first, L"Left");
  EXPECT_EQ(read[1].first, L"Left");
  // Partners share the same underlying geometry whatever their placement; IsSame also asks for
  // equal placements, which the turned second instance does not have.
  EXPECT_TRUE(read[0].second.IsPartner(read[1].second));
  EXPECT_FALSE(read[0].second.IsSame(read[1].second));
  EXPECT_EQ(read[2].first, L"Right");
  // The x comes from the rod's place in "Pair" and the z from the place of "Pair" in "Rig", so the
  // two checks together show that both levels were combined.
  EXPECT_NEAR(read[2].second.Location().Transformation().TranslationPart().X(), 0.05, 1e-15);
  EXPECT_NEAR(read[2].second.Location().Transformation().TranslationPart().Z(), 0.03, 1e-15);
}

TEST(StepBodies, FlatFilesOfSeveralKindsReadAsTheFrameworkReadsThem) {
  TempFolder folder;
  TopoDS_Compound twoBlocks;
  BRep_Builder builder;
  builder.MakeCompound(twoBlocks);
  builder.Add(twoBlocks, Block(0.01));
  builder.Add(twoBlocks, Block(0.004).Moved(Shifted(0.02, 0, 0)));
  // Each case is a file of root shapes without assemblies: several parts, a part without a given
  // name, a name outside ASCII, a compound kept whole, and a shape that brings its own placement.
  struct Case {
    const char* file;
    std::vector<SPart> parts;
  } cases[] = {
      {"named.step", {{"Lower", Block(0.01)}, {"Upper", Block(0.02).Moved(Shifted(0, 0, 0.03))}}},
      {"unnamed.step", {{nullptr, Block(0.01)}, {"Second", Rod()}}},
      {"accented.step", {{"Kühler Ø2", Block(0.01)}}},
      {"compound.step", {{"Blocks", twoBlocks}}},
      {"placed.step", {{"Placed", Rod().Moved(Shifted(0.1, 0.2, 0.3) * Turned(0.7, 0.1))}}},
  };
  for (const Case& c : cases) {
    const fs::path path = folder.Path() / c.file;
    ASSERT_TRUE(WriteParts(c.parts, path)) << c.file;
    ExpectSameBodies(path.string());
  }
}

// A product without a name takes its id; with neither, the body is
// numbered. The writer names every product, so the fixture's names are
// blanked in the file's text.
TEST(StepBodies, ProductsWithoutNamesTakeTheirIdOrANumber) {
  TempFolder folder;
  const fs::path path = folder.Path() / "slot.step";
  ASSERT_TRUE(WriteParts({{"Lower", Block(0.01)}, {"Upper", Rod()}}, path));
  // Each product line opens with two strings. The first product keeps only its second string,
  // "L-7", which becomes the body's name; the next loses both and is named by its place in the
  // file, counted from 1, hence "Body2".
  Replace(path, "PRODUCT('Lower','Lower'", "PRODUCT('','L-7'");
  Replace(path, "PRODUCT('Upper','Upper'", "PRODUCT('',''");
  ExpectSameBodies(path.string());
  EXPECT_EQ(BodyNames(path.string()), (std::vector<std::wstring>{L"L-7", L"Body2"}));

  const fs::path rig = folder.Path() / "rig.step";
  ASSERT_TRUE(WriteAssembly(rig));
  // Here the blanked product lies two levels down, where a name can be handed down from the
  // assembly around it. The test asks only that both readings agree on the result.
  Replace(rig, "PRODUCT('Right','Right'", "PRODUCT('',''");
  ExpectSameBodies(rig.string());
}

TEST(StepBodies, FilesWithoutShapesAreRefused) {
  TempFolder folder;
  folder.Write("junk.step", "ISO-10303-21;\nthis is not a model\n");
  // A well-formed file with a full header and an empty data section. It can be parsed, so it
  // reaches the later refusal for lack of shapes, while the junk file already fails as unreadable.
  folder.Write("empty.step",
               "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
               "FILE_NAME('empty','2026-01-01T00:00:00',(''),(''),'','','');\n"
               "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\nENDSEC;\n"
               "END-ISO-10303-21;\n");
  // Each ending starts with the quote that closes the path, since the whole message is put
  // together below as: model, the quoted path, then the reason.
  const struct {
    const char* file;
    const char* ending;
  } cases[] = {
      {"junk.step", "\": not a readable STEP file"},
      {"empty.step", "\": the STEP file holds no shape that can be transferred"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (folder.Path() / c.file).string();
    std::string error;
    EXPECT_FALSE(CHostModel::Load(path, &error));
    EXPECT_EQ(error, "model \"" + path + c.ending);
  }
}

}  // namespace
}  // namespace qvhost

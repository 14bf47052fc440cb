// Builds the models of the bundled example projects with OpenCASCADE and
// writes them as STEP files (lengths in metres, one named product per body):
//   make_examples OUTPUT_FOLDER
// writes OUTPUT_FOLDER/pipe/pipe.step, OUTPUT_FOLDER/channel/channel.step,
// OUTPUT_FOLDER/slot/slot.step, OUTPUT_FOLDER/duct/duct.step and
// OUTPUT_FOLDER/plug/plug.step.
// The project files beside them are written by hand; their face points
// ("at") name faces of these models.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPCAFControl_Controller.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>

namespace {

using Bodies = std::vector<std::pair<std::string, TopoDS_Shape>>;

// A closed pipe: a tube of outer radius 12 mm along z from 0 to 110 mm, its
// ends closed by 5 mm lids; the cavity (radius 10 mm, z 5 to 105 mm) is the
// fluid. The inner faces of the lids are the inlet (z = 5 mm) and the
// outlet (z = 105 mm).
Bodies Pipe() {
  TopoDS_Shape outer = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.012, 0.110).Shape();
  TopoDS_Shape cavity = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0.005), gp_Dir(0, 0, 1)), 0.010, 0.100).Shape();
  return {{"Pipe", BRepAlgoAPI_Cut(outer, cavity).Shape()}};
}

// A box-shaped channel: walls 2 mm thick around a cavity of 96 x 36 x 36 mm
// (x from 2 to 98 mm); the inner faces of the end walls are the inlet
// (x = 2 mm) and the outlet (x = 98 mm). A solid block of 20 x 16 x 10 mm
// stands in the cavity (x 40 to 60, y 12 to 28, z 6 to 16 mm) and is heated.
Bodies Channel() {
  TopoDS_Shape outer = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(0.100, 0.040, 0.040)).Shape();
  TopoDS_Shape cavity = BRepPrimAPI_MakeBox(gp_Pnt(0.002, 0.002, 0.002), gp_Pnt(0.098, 0.038, 0.038)).Shape();
  TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(0.040, 0.012, 0.006), gp_Pnt(0.060, 0.028, 0.016)).Shape();
  return {{"Channel", BRepAlgoAPI_Cut(outer, cavity).Shape()}, {"Block", block}};
}

// Two parallel plates of 60 x 60 x 15 mm, 10 mm apart: the lower at z 0 to
// 15 mm, the upper at z 25 to 40 mm; the slot between them is the channel.
Bodies Slot() {
  TopoDS_Shape lower = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(0.060, 0.060, 0.015)).Shape();
  TopoDS_Shape upper = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0.025), gp_Pnt(0.060, 0.060, 0.040)).Shape();
  return {{"Lower", lower}, {"Upper", upper}};
}

// A plane duct: walls 1 mm thick around a cavity 100 mm long (x from 1 to
// 101 mm), 10 mm high (y from 1 to 11 mm) and 6 mm deep (z from 1 to 7 mm).
// The inner faces of the end walls are the inlet (x = 1 mm) and the outlet
// (x = 101 mm); the project makes the walls across z frictionless, so that
// the flow is the one between two infinite plates.
Bodies Duct() {
  TopoDS_Shape outer = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(0.102, 0.012, 0.008)).Shape();
  TopoDS_Shape cavity = BRepPrimAPI_MakeBox(gp_Pnt(0.001, 0.001, 0.001), gp_Pnt(0.101, 0.011, 0.007)).Shape();
  return {{"Duct", BRepAlgoAPI_Cut(outer, cavity).Shape()}};
}

// The plane duct with a block filling its cavity from x = 40 to 60 mm: the
// body of a porous plug.
Bodies Plug() {
  Bodies bodies = Duct();
  bodies.push_back({"Plug", BRepPrimAPI_MakeBox(gp_Pnt(0.040, 0.001, 0.001), gp_Pnt(0.060, 0.011, 0.007)).Shape()});
  return bodies;
}

bool WriteStep(const Bodies& bodies, const std::filesystem::path& path) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  // the document's unit is the one the file is written in: metres
  XCAFDoc_DocumentTool::SetLengthUnit(document, 1.0);
  Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  for (const auto& [name, shape] : bodies) {
    TDF_Label label = tool->AddShape(shape, false);
    TDataStd_Name::Set(label, TCollection_ExtendedString(name.c_str()));
  }
  // The writer's settings exist only once its controller is set up: a
  // setting given before that is dropped, and the first file of a process
  // would come out in millimetres.
  STEPCAFControl_Controller::Init();
  Interface_Static::SetCVal("write.step.unit", "M");
  Interface_Static::SetCVal("write.step.product.name", "model");
  STEPCAFControl_Writer writer;
  writer.SetNameMode(true);
  bool ok = writer.Transfer(document, STEPControl_AsIs) && writer.Write(path.string().c_str()) == IFSelect_RetDone;
  XCAFApp_Application::GetApplication()->Close(document);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_examples OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  // the kernel's transfer statistics are of no use here
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  try {
    const std::filesystem::path out = argv[1];
    const std::pair<const char*, Bodies> models[] = {{"pipe", Pipe()}, {"channel", Channel()}, {"slot", Slot()},
                                                      {"duct", Duct()}, {"plug", Plug()}};
    for (const auto& [name, bodies] : models) {
      std::filesystem::create_directories(out / name);
      std::filesystem::path path = out / name / (std::string(name) + ".step");
      if (!WriteStep(bodies, path)) {
        std::fprintf(stderr, "make_examples: cannot write %s\n", path.string().c_str());
        return 1;
      }
      std::printf("%s\n", path.string().c_str());
    }
  } catch (const Standard_Failure& failure) {
    std::fprintf(stderr, "make_examples: %s\n", failure.GetMessageString());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_examples: %s\n", e.what());
    return 1;
  }
  return 0;
}

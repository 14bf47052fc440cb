// The frame of a VRML scene and the export of one plot into it.
#include "post/export/CVRMLWriter.h"

#include <sys/stat.h>

#include <cmath>

#include "hostapi/IHostModelDoc.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/document/cdoc.h"
#include "post/export/FileNames.h"
#include "post/export/SectionRequest.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/ModelView.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

CVRMLWriter::CVRMLWriter(const std::wstring& path, CDoc* doc, CModelView* modelView,
                         const CQVPostViewSettings* settings, const SVRMLRanges* rangeRecord)
    : CVRMLFile(path, doc, modelView, settings, rangeRecord) {
  // VRML readers recognise a file by its first line, so the header goes out during construction,
  // before a caller can put anything else into the file.
  WriteVRMLHeader();
}

void CVRMLWriter::WriteVRMLHeader() { Put("#VRML V2.0 utf8\nBackground {\nskyColor [1 1 1]\n}\n"); }

void CVRMLWriter::WriteVRMLInline(const std::wstring& url) {
  if (url.empty()) return;
  // A quote or backslash in the path would end the VRML string early.
  std::wstring quoted;
  for (wchar_t c : url) {
    if (c == L'"' || c == L'\\') quoted += L'\\';
    quoted += c;
  }
  Put("Inline {\nurl \"");
  PutWide(quoted);
  Put("\"\n}\n");
}

void CVRMLWriter::WriteVRMLNavigationInfo(int32_t type, float speed, bool headlight) {
  static const char* const kTypes[] = {"\"NONE\"", "\"WALK\"", "\"FLY\"", "\"EXAMINE\""};
  Put("NavigationInfo {\ntype [");
  // VRML treats commas as white space, so the list stays valid when a type outside 0 to 3 writes
  // no name and leaves it starting with a comma.
  if (type >= 0 && type < 4) Put(kTypes[type]);
  Put(", \"ANY\"]\n");
  if (speed > 0.0f) {
    Put("speed ");
    PutG(speed);
    Put("\n");
  }
  // A headlight is on by default in VRML, so only the off state needs a line.
  if (!headlight) Put("headlight FALSE\n");
  Put("}\n");
}

void CVRMLWriter::WriteVRMLViewpoints(const double box[6]) {
  const double cx = (box[0] + box[1]) * 0.5, cy = (box[2] + box[3]) * 0.5, cz = (box[4] + box[5]) * 0.5;
  const double dx = box[1] - box[0], dy = box[3] - box[2], dz = box[5] - box[4];
  // Twice the full diagonal: a box of 2 x 3 x 6 has the diagonal 7, so each viewpoint stands 14
  // from the centre.
  const double d = 2.0 * std::sqrt(dz * dz + dy * dy + dx * dx);
  struct SViewpoint {
    double x, y, z;
    const char* axis;  // null: the fixed front orientation
    double angle;
    const char* description;
  };
  // An unturned VRML camera looks along -z, which suits Front at cz + d without a rotation. The
  // others are turned towards the centre: Left stands at cx - d, and -pi/2 about y swings its view
  // from -z to +x.
  const SViewpoint viewpoints[6] = {
      {cx, cy, cz + d, nullptr, 0.0, "Front"},      {cx, cy, cz - d, "1 0 0 ", kPi, "Back"},
      {cx - d, cy, cz, "0 1 0 ", -kPi / 2, "Left"},  {cx + d, cy, cz, "0 1 0 ", kPi / 2, "Right"},
      {cx, cy + d, cz, "1 0 0 ", -kPi / 2, "Top"},   {cx, cy - d, cz, "1 0 0 ", kPi / 2, "Bottom"},
  };
  for (const SViewpoint& v : viewpoints) {
    Put("Viewpoint {\nposition ");
    PutPoint(v.x, v.y, v.z, false, false);
    Put("\n");
    if (v.axis == nullptr) {
      Put("orientation 0 0 1 0\n");
    } else {
      Put("orientation ");
      // The axis strings end in a space, so the angle can follow directly as the fourth number of
      // the rotation.
      Put(v.axis);
      PutG(v.angle);
      Put("\n");
    }
    Put("description \"");
    Put(v.description);
    Put("\"\n}\n");
  }
}

void CVRMLWriter::WriteVRMLAppearance(const char* name, uint8_t* defined, const float* colour,
                                      const float* secondColour, float transparency) {
  Put("appearance");
  if (*defined != 0) {
    Put(" USE ");
    Put(name);
    Put("\n");
    return;
  }
  Put(" DEF ");
  Put(name);
  Put(" Appearance {\nmaterial Material {\n");
  // Any other value, 1 included, leaves the line out, and VRML's default transparency of 0
  // (opaque) applies.
  if (transparency >= 0.0f && transparency < 1.0f) {
    Put("transparency ");
    PutG(transparency);
    Put("\n");
  }
  for (const float* c : {colour, secondColour}) {
    if (c == nullptr) continue;
    Put("diffuseColor ");
    PutPoint(c, false, false);
    Put("\n");
  }
  Put("}\n}\n");
  // The definition exists only in a file that is being written.
  if (IsOpen()) *defined = 1;
}

// ---- the export ----

namespace {

bool FileExists(const std::string& path) {
  struct stat info;
  // A directory of that name does not count, as only a regular file can serve as the copy.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The model file's name in the stored form, its extension replaced by
// "wrl" (the host may answer a path with either separator).
std::wstring CadCopyName(const std::wstring& modelPath) {
  // Passing through the posix form first brings both separators to one kind before the name is cut
  // off, so plate.prt gives plate.wrl whichever way the host writes its path.
  std::wstring name = ExtractFileName(qv::to_stored_path(qv::to_posix_path(modelPath)));
  ChangeFileExt(name, L"wrl");
  return name;
}

// The VRML copy of the host's model in the project folder, made by the
// host when it is missing. Its stored path becomes the settings' caption;
// the url of the Inline node is the file's own path. False (and a journal
// line) when there is no such file afterwards.
bool CadGeometryCopy(CDoc* doc, CQVExportOptions* options, std::wstring* url) {
  IHostModelDoc* model = doc->GetModelDoc();
  const std::wstring folder = doc->GetProjectFolder();
  BSTR modelPath = nullptr;
  // The order matters: the host is asked for the path only when there is a model and a folder, and
  // the string it returns belongs to this function, which frees it once the name is copied.
  if (model == nullptr || folder.empty() || FAILED(model->GetPathName(&modelPath))) {
    doc->Journal("VRML export: no model or project folder for the CAD geometry: the scene has no Inline node\n");
    return false;
  }
  const std::wstring cad = folder + L"\\" + CadCopyName(qv::bstr_to_wstring(modelPath));
  SysFreeString(modelPath);
  // Set before the file is looked for, so the caption names the intended copy even when saving it
  // fails below.
  options->caption = cad;
  const std::string file = qv::to_posix_path(cad);
  // An existing copy is reused without comparing it with the model; the host saves a new one only
  // after the old file has been removed.
  if (!FileExists(file)) {
    doc->CComponent::SetProgressText(L"Saving CAD geometry...", 0);
    LONG errors = 0, warnings = 0;
    VARIANT_BOOL saved = VARIANT_FALSE;
    const HRESULT hr = model->SaveCopyAs(qv::Bstr(cad).get(), 0, 9, &errors, &warnings, &saved);
    // Success needs all three: the call went through, the host reports the save as done, and the
    // file is really there, since the Inline node would otherwise name nothing.
    if (FAILED(hr) || saved == VARIANT_FALSE || !FileExists(file)) {
      doc->Journal("VRML export: the CAD geometry could not be saved to " + file +
                   ": the scene has no Inline node\n");
      return false;
    }
  }
  *url = qv::from_utf8(file);
  return true;
}

// The kind picks the writer and the cast confirms that the plot is of that class. A null plot or
// one of another class writes no shapes and is not reported as an error; kind 7 never touches the
// plot.
void WritePlot(CVRMLWriter& writer, CQVPostPlot* plot, int32_t kind) {
  switch (kind) {
    case CQVPostCutPlot::kKind:
      if (auto* cut = dynamic_cast<CQVPostCutPlot*>(plot)) writer.WriteVRMLCutPlots(cut);
      break;
    case CQVPostSurfacePlot::kKind:
      if (auto* surface = dynamic_cast<CQVPostSurfacePlot*>(plot)) writer.WriteVRMLSurfacePlots(surface);
      break;
    case 7:
      writer.WriteVRMLIsoSurfaces();
      break;
    case CQVPost3DProfilePlot::kKind:
      if (auto* profile = dynamic_cast<CQVPost3DProfilePlot*>(plot)) writer.WriteVRMLProfile3D(profile);
      break;
    default:
      break;
  }
}

}  // namespace

int ExportPlotToVRML(CDoc* doc, CQVPostPlot* plot, CQVExportOptions* options, CModelView* view, int32_t kind,
                     const std::wstring& path) {
  if (doc == nullptr || view == nullptr) return 0;
  try {
    // The writer is handed the address of this record, so it is declared first and thereby
    // outlives the writer.
    const SVRMLRanges ranges = ViewRanges(*view);
    CVRMLWriter writer(path, doc, view, &view->Settings(), &ranges);
    if (!writer.IsOpen()) {
      doc->Journal("VRML export: " + qv::to_posix_path(path) + " cannot be written\n");
      return 0;
    }
    std::wstring url;
    // A missing CAD copy costs only the Inline node; the plot is still exported.
    if (options != nullptr && options->includeGeometry != 0 && CadGeometryCopy(doc, options, &url))
      writer.WriteVRMLInline(url);
    writer.WriteVRMLNavigationInfo(3, 2.0f, true);
    writer.WriteVRMLViewpoints(doc->m_modelBox);
    WritePlot(writer, plot, kind);
    // The individual writes are not checked on the way; a nonzero result here is what turns a
    // failed one into the answer 0.
    if (writer.Close() != 0) {
      doc->Journal("VRML export: writing " + qv::to_posix_path(path) + " failed: the file was not replaced\n");
      return 0;
    }
    return 1;
  } catch (...) {
    // The writer has discarded its file while unwinding.
    doc->Journal("VRML export failed: nothing was written\n");
    return 0;
  }
}

// The mesh display feature (kind 10): how the computational mesh is shown
// and listed. Five cell classes, each with a switch and a colour, the
// computational-domain box, a list of texts, and the titles and file names
// the mesh dialogs use when they write the mesh table to a text file. The
// post document holds one, every model view one more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/plots/CQVPostPlot.h"
#include "postapi/IQVPostMeshPlot.h"

// The fixed names of the mesh display and the isosurfaces features.
extern const wchar_t* const kMeshFeatureName;         // "Mesh"
extern const wchar_t* const kIsosurfacesFeatureName;  // "Isosurfaces"

class CQVPostMeshPlot : public CQVPostPlot, public CPostDispatch<IQVPostMeshPlot> {
 public:
  using MainInterface = IQVPostMeshPlot;
  static constexpr int32_t kKind = 10;
  // The stream carries the fourth cell class from this version.
  static constexpr int32_t kFourthClassVersion = 276;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostMeshPlot, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostMeshPlot() override = default;
  void Serialize(CArchive& ar) override;
  // Fills the texts once per object from the module's resources and the
  // document's project folder, and takes the domain box. It does not set
  // `document`.
  void SetDoc(CDoc* doc) override { PrepareTexts(doc); }
  void PrepareTexts(CDoc* doc);
  // domainBox = the document's computational-domain box.
  void TakeDomainBox(CDoc* doc);
  CQVPostMeshPlot& operator=(const CQVPostMeshPlot& source);

  // Level A of the main interface: the plot base's accessors.
  QV_POST_PLOT_LEVEL_A

  int32_t cellSwitch0 = 0;
  int32_t cellSwitch1 = 0;
  int32_t cellSwitch2 = 0;
  int32_t cellSwitch3 = 0;
  int32_t cellSwitch4 = 0;
  uint32_t cellColour0 = 0xFF0000;
  uint32_t cellColour1 = 0x0000FF;
  uint32_t cellColour2 = 0x00FF00;
  uint32_t cellColour3 = 0xFF00FF;
  uint32_t cellColour4 = 0x00FFFF;
  double domainBox[6] = {};  // xmin, xmax, ymin, ymax, zmin, zmax
  std::vector<std::wstring> meshTexts;
  int32_t meshOption = 1;
  std::wstring tableTitle;
  std::wstring textFilePath;
  std::wstring textFolder;
  std::wstring textFileName;
  int32_t textsReady = 0;  // not stored, not copied

 protected:
  CQVPostMeshPlot();
};


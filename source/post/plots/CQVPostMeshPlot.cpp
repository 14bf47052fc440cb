/*
 * Stores, copies and fills the mesh display feature. PrepareTexts builds the table title and file
 * names once from the module's resources and the project folder, and takes the domain box with
 * them; TakeDomainBox can refresh the box alone later. Serialize and operator= carry those values
 * together with the cell switches and colours, but leave textsReady out, so a new object that was
 * copied into or loaded still fills its own texts.
 */
#include "post/plots/CQVPostMeshPlot.h"

#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"

const wchar_t* const kMeshFeatureName = L"Mesh";
const wchar_t* const kIsosurfacesFeatureName = L"Isosurfaces";

namespace {

constexpr unsigned kTextFileNameText = 54;  // the mesh table's file name
constexpr unsigned kTableTitleText = 194;   // the mesh table's title

// Writes or reads a count followed by that many strings; reading replaces the vector's old
// content.
void SerializeTexts(CArchive& ar, std::vector<std::wstring>& texts) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(texts.size()));
    for (const std::wstring& text : texts) ar.WriteString(text);
    return;
  }
  const uint32_t count = ar.ReadCount();
  ar.CheckCount(count, 1);  // every text needs at least its length byte
  texts.clear();
  texts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) texts.push_back(ar.ReadString());
}

}  // namespace

CQVPostMeshPlot::CQVPostMeshPlot() {
  kind = kKind;
  name = kMeshFeatureName;
  identifier = kMeshFeatureName;
}

CQVPostMeshPlot& CQVPostMeshPlot::operator=(const CQVPostMeshPlot& source) {
  if (this == &source) return *this;
  CQVPostPlot::operator=(source);
  cellSwitch0 = source.cellSwitch0;
  cellSwitch1 = source.cellSwitch1;
  cellSwitch2 = source.cellSwitch2;
  cellSwitch3 = source.cellSwitch3;
  cellSwitch4 = source.cellSwitch4;
  cellColour0 = source.cellColour0;
  cellColour1 = source.cellColour1;
  cellColour2 = source.cellColour2;
  cellColour3 = source.cellColour3;
  cellColour4 = source.cellColour4;
  for (int i = 0; i < 6; ++i) domainBox[i] = source.domainBox[i];
  meshTexts = source.meshTexts;
  meshOption = source.meshOption;
  tableTitle = source.tableTitle;
  textFilePath = source.textFilePath;
  textFolder = source.textFolder;
  textFileName = source.textFileName;
  return *this;
}

void CQVPostMeshPlot::Serialize(CArchive& ar) {
  int32_t version = kStreamVersion;
  ar.Exchange(version);
  ar.Exchange(cellSwitch0);
  ar.Exchange(cellSwitch1);
  ar.Exchange(cellSwitch2);
  ar.Exchange(cellSwitch4);
  ar.Exchange(cellColour0);
  ar.Exchange(cellColour1);
  ar.Exchange(cellColour2);
  ar.Exchange(cellColour4);
  ar.Exchange(domainBox);
  SerializeTexts(ar, meshTexts);
  ar.Exchange(meshOption);
  ar.Exchange(tableTitle);
  ar.Exchange(textFilePath);
  ar.Exchange(textFolder);
  ar.Exchange(textFileName);
  // Class 3 sits behind the other mesh fields, so a stream of version 275 is still read in order;
  // cellSwitch3 and cellColour3 then keep the values they had.
  if (ar.IsStoring() || version >= kFourthClassVersion) {
    ar.Exchange(cellSwitch3);
    ar.Exchange(cellColour3);
  }
  CQVPostPlot::Serialize(ar);
}

void CQVPostMeshPlot::PrepareTexts(CDoc* doc) {
  if (textsReady) return;
  const std::wstring folder = doc ? doc->GetProjectFolder() : std::wstring();
  {
    CPostResScope scope;
    textFileName = LoadPostString(kTextFileNameText);
    // For example, folder C:\Work and name Mesh give C:\Work\Mesh.txt.
    textFilePath = folder + L"\\" + textFileName + L".txt";
    tableTitle = LoadPostString(kTableTitleText);
    textFolder = folder;
  }
  TakeDomainBox(doc);
  textsReady = 1;
}

void CQVPostMeshPlot::TakeDomainBox(CDoc* doc) {
  if (!doc) return;
  // Reading into a local box keeps the old domainBox when the call returns something other than
  // S_OK.
  double box[6] = {};
  if (doc->GetDomainBox(box) == S_OK)
    for (int i = 0; i < 6; ++i) domainBox[i] = box[i];
}

// The project's file-name set of one host model document and
// configuration (IPostProjectFiles): the model's path, name and folder,
// the project file and folder found through the project link, the names
// of the project's files of each kind, the results library's version
// suffix and the host's version text.
#pragma once

#include <array>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "post/plots/post_automation.h"

struct IHostApp;

// {7E9B46C0-C58C-40CD-85FB-F49429315426}
inline constexpr IID IID_IQVProjectFiles = {0x7E9B46C0, 0xC58C, 0x40CD,
                                            {0x85, 0xFB, 0xF4, 0x94, 0x29, 0x31, 0x54, 0x26}};

// The positions of the names in the set.
enum ProjectFileName : int32_t {
  kModelDocPath = 0,
  kProjectFolder = 1,
  kProjectFilePath = 2,
  kConfigurationName = 3,
  kModelFileName = 4,
  kCnfFile = 5,
  kFldFile = 6,
  kIndataFile = 7,
  kBodybcFile = 8,
  kModelFolder = 9,
  kCptFile = 10,
  kProjectText = 11,
  kFbdFile = 12,
  kGoalsFile = 13,
  kProjectFileNameCount = 14,
};

// Dual; slot numbers are the DISPIDs, slot 16 is the object's destructor.
struct IQVProjectFiles : IDispatch {
  virtual HRESULT GetProjectFolder(BSTR* folder) = 0;   // 7
  virtual HRESULT GetResultsFile(BSTR* file) = 0;       // 8: the fld file
  virtual HRESULT GetModelPath(BSTR* path) = 0;         // 9
  virtual HRESULT GetProjectFile(BSTR* path) = 0;       // 10
  virtual HRESULT GetProjectText(BSTR* text) = 0;       // 11
  // 12: "SolidWorks <first number + 1992> SP<second number>" of the host's
  // revision text "%d.%d.%d" (no " SP" part when the second number is 0
  // or missing); S_FALSE when the host gives no readable text.
  virtual HRESULT GetHostVersion(BSTR* text) = 0;
  virtual HRESULT SetHostValue(LONG value) = 0;         // 13: to the host's method 24; S_OK
  virtual HRESULT GetModelFileName(BSTR* name) = 0;     // 14
  virtual HRESULT GetFbdFile(BSTR* file) = 0;           // 15
  // 17: name `index` of ProjectFileName; E_INVALIDARG outside 0..13.
  virtual HRESULT GetName(int32_t index, BSTR* name) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVProjectFiles> = IID_IQVProjectFiles;

class CProjectFiles : public CPostDispatch<IQVProjectFiles>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVProjectFiles, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  static CProjectFiles* Create();  // a final object, one reference

  // The names of a model path and the project's file path: the model's
  // folder and name (a status of 2 and nothing else for a path without a
  // '.'), and the project's folder and the seven file names of its kinds
  // when `projectFile` has a '.'. True when the set is then valid.
  bool Init(const std::wstring& modelPath, const std::wstring& projectFile);

  void SetName(int32_t index, std::wstring name);
  const std::wstring& Name(int32_t index) const { return m_names[static_cast<size_t>(index)]; }
  // The host application that GetHostVersion and SetHostValue ask; the
  // set keeps no reference of its own (the module holds the host).
  void SetHostApp(IHostApp* app) { m_hostApp = app; }

  HRESULT GetProjectFolder(BSTR* folder) override;
  HRESULT GetResultsFile(BSTR* file) override;
  HRESULT GetModelPath(BSTR* path) override;
  HRESULT GetProjectFile(BSTR* path) override;
  HRESULT GetProjectText(BSTR* text) override;
  HRESULT GetHostVersion(BSTR* text) override;
  HRESULT SetHostValue(LONG value) override;
  HRESULT GetModelFileName(BSTR* name) override;
  HRESULT GetFbdFile(BSTR* file) override;
  HRESULT GetName(int32_t index, BSTR* name) override;

  // The results library's version suffix.
  static constexpr const wchar_t* kVersionSuffix = L"viewer";
  int32_t valid = 1;
  int32_t status = 0;

 protected:
  CProjectFiles() = default;
  ~CProjectFiles() override = default;

 private:
  std::array<std::wstring, kProjectFileNameCount> m_names;
  IHostApp* m_hostApp = nullptr;
};

// The project file's path from a project link: `linked` unchanged when it
// holds ':' or begins with a backslash; otherwise each '*' in it stands
// for one folder up from `modelFolder`, and the rest follows the folder
// after a backslash.
std::wstring ResolveLinkedPath(const std::wstring& modelFolder, const std::wstring& linked);

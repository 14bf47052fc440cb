// The project's file-name set for one host model document and
// configuration: 14 names, the first the model document's path; slot 7
// answers the project folder.
#pragma once

#include <array>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"

// {7E9B46C0-C58C-40CD-85FB-F49429315426}
inline constexpr IID IID_IQVProjectFiles = {0x7E9B46C0, 0xC58C, 0x40CD,
                                            {0x85, 0xFB, 0xF4, 0x94, 0x29, 0x31, 0x54, 0x26}};

// The positions of the names this build fills; the others stay empty.
enum ProjectFileName : int32_t {
  kModelDocPath = 0,
  kProjectFolder = 1,
  kProjectFilePath = 2,
  kConfigurationName = 3,
  kProjectFileNameCount = 14,
};

struct IQVProjectFiles : IUnknown {
  virtual HRESULT GetFolder(BSTR* folder) = 0;                 // slot 7
  virtual HRESULT GetName(int32_t index, BSTR* name) = 0;      // E_INVALIDARG out of 0..13
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVProjectFiles> = IID_IQVProjectFiles;

class CProjectFiles final : public qv::ComObject<IQVProjectFiles> {
 public:
  void SetName(int32_t index, std::wstring name);
  const std::wstring& Name(int32_t index) const { return m_names[static_cast<size_t>(index)]; }

  HRESULT GetFolder(BSTR* folder) override;
  HRESULT GetName(int32_t index, BSTR* name) override;

 private:
  std::array<std::wstring, kProjectFileNameCount> m_names;
};

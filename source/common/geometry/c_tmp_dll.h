// A library loaded from the bin or language folder, in place or from a
// private copy.
//
// The results library keeps its loaded field in module-wide state, so a
// client that needs a field of its own loads a private instance: CTmpDll
// copies the library file into this process's private temporary folder
// under the name prefix + the first free number + ".tmp" (the results
// library binding uses "~FIELD": ~FIELD1.tmp, ~FIELD2.tmp ...), checks the
// copy against the original and loads it by its absolute path; releasing
// the object unloads it and deletes the copy. The same class loads a
// library in place (the real-air property library). Bindings are created
// on one thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

class CTmpDll {
 public:
  CTmpDll() = default;
  CTmpDll(const CTmpDll&) = delete;
  CTmpDll& operator=(const CTmpDll&) = delete;
  virtual ~CTmpDll() { Free(); }

  // fileName follows the folder directly ("\\fieldviewer.dll"); the folder
  // is the language folder when languageFolder is set, else the bin folder.
  // With makeCopy the library is loaded from a private copy named after
  // `prefix`. True when the library was loaded. A copy that cannot be made
  // is reported in the log and nothing is loaded.
  bool Load(const std::wstring& fileName, bool languageFolder, bool makeCopy, const std::wstring& prefix);
  // Unloads the library, deletes a copy, clears the state byte.
  void Free();
  // Deletes a copy's file and forgets the library without unloading it: it
  // stays mapped, its state held, until the process ends.
  void LeaveToProcessEnd();

  HMODULE Handle() const { return m_hModule; }
  const std::string& Path() const { return m_path; }
  bool IsCopy() const { return m_bDelete != 0; }

  uint8_t m_bState = 0;  // for the binding built on it; cleared on release
  int32_t m_nValue = 0;  // for the binding built on it

 private:
  bool MakeCopy(const std::string& source, const std::wstring& prefix);

  uint8_t m_bDelete = 0;  // the loaded file is a private copy
  std::string m_path;     // POSIX path of the file that is (to be) loaded
  HMODULE m_hModule = nullptr;
};

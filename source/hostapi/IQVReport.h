// The report library, outside the system: "libreport.so" in the bin folder,
// whose export GetIQVReport gives the report object of a project. The post
// document uses that export, the report's run method and, in batch runs,
// its session methods (8, 9, 11 and 17).
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {4C1D8E2A-6B37-4F90-A5E2-91C3D7B60F48}
inline constexpr IID IID_IQVReport = {0x4C1D8E2A, 0x6B37, 0x4F90, {0xA5, 0xE2, 0x91, 0xC3, 0xD7, 0xB6, 0x0F, 0x48}};

struct IQVReport : IDispatch {
  // slot 7: makes the report; *done 0 when it did not.
  virtual HRESULT Run(int16_t* done) = 0;
  // slot 8: opens a document session (a batch passes 0 and 2); *opened is
  // nonzero when a session was open already (it is then not closed).
  virtual HRESULT BeginSession(LONG first, LONG second, int16_t* opened) = 0;
  // slot 9: nonzero in *ready when report documents can be made.
  virtual HRESULT CanMakeDocuments(int16_t* ready) = 0;
  // slot 11: makes the report document `output` from the template; S_OK
  // (0) when it was made.
  virtual HRESULT MakeDocument(BSTR templatePath, BSTR output, LONG first, LONG second) = 0;
  // slot 17: closes the session of slot 8.
  virtual HRESULT EndSession() = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVReport> = IID_IQVReport;

// GetIQVReport(project, report out): the report object of the project
// (one reference), or null.
using PFN_GetIQVReport = HRESULT (*)(IUnknown* project, IQVReport** report);
inline constexpr const char* kGetIQVReportName = "GetIQVReport";

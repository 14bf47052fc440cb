// The report library, outside the system: "libreport.so" in the bin folder,
// whose export GetIQVReport gives the report object of a project. The post
// document uses only that export and the report's run method.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {4C1D8E2A-6B37-4F90-A5E2-91C3D7B60F48}
inline constexpr IID IID_IQVReport = {0x4C1D8E2A, 0x6B37, 0x4F90, {0xA5, 0xE2, 0x91, 0xC3, 0xD7, 0xB6, 0x0F, 0x48}};

struct IQVReport : IDispatch {
  // slot 7: makes the report; *done 0 when it did not.
  virtual HRESULT Run(int16_t* done) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVReport> = IID_IQVReport;

// GetIQVReport(project, report out): the report object of the project
// (one reference), or null.
using PFN_GetIQVReport = HRESULT (*)(IUnknown* project, IQVReport** report);
inline constexpr const char* kGetIQVReportName = "GetIQVReport";

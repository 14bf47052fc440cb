// The project's answers to the results library's queries: a part of the
// project object that shares its reference count, reached by asking the
// project for IQVResultsQueries.
#pragma once

#include "hostapi/IQVResultsQueries.h"

namespace qvhost {

class CQVProject;

class CProjectResultsQueries final : public IQVResultsQueries {
 public:
  explicit CProjectResultsQueries(CQVProject& project) : m_project(project) {}
  CProjectResultsQueries(const CProjectResultsQueries&) = delete;
  CProjectResultsQueries& operator=(const CProjectResultsQueries&) = delete;
  ~CProjectResultsQueries() override = default;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetSpeciesCount(int32_t* count) override;
  HRESULT GetSolidsOnly(int16_t* on) override;
  HRESULT GetSolidsPresent(int32_t* on) override;
  HRESULT GetGasModelFirst(int16_t* on) override;
  HRESULT GetTurbulence(int32_t* setting) override;
  HRESULT GetRadiationSwitch(int16_t* on) override;
  HRESULT GetRotatingFrame(int32_t* on) override;
  HRESULT GetDiagnostics(int16_t* on) override;
  HRESULT GetGasModelSecond(int32_t* on) override;
  HRESULT GetHumidity(int32_t* on) override;
  HRESULT GetVapour(int32_t* on) override;
  HRESULT GetItemCollection(IQVCollection** items) override;
  HRESULT GetFormulaParameter(BSTR* identifier, BSTR formulas[3], BSTR* name, int32_t* unit_kind) override;

 private:
  CQVProject& m_project;
};

}  // namespace qvhost

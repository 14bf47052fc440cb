// The results summary: one plain text of lines telling where the model,
// project and results are, what kind of results are loaded, their
// iteration and time, the mesh counts and domain, the physical models,
// the basic mesh, the ranges of the main flow parameters and the solver's
// warnings. A labelled line is the label, " \t", the value and "\n".
#include <optional>
#include <string>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/prj_identity.h"
#include "platform/com/bstr.h"
#include "post/core/FieldLink.h"
#include "post/core/PostResScope.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"

namespace {

constexpr int32_t kCategoryTime = 22;
constexpr int32_t kCategoryCpuTime = 29;
constexpr int32_t kCategoryLength = 10;
constexpr int32_t kCategorySubdomainValue = 14;

// The parameters whose ranges the summary lists: pressure, velocity,
// temperature and density, or only "Sigma_T" when flag 88 is clear.
constexpr LONG kFlowParameters[] = {0, 5, 3, 4};
constexpr LONG kSigmaParameter = 75;

void AddLine(std::wstring* text, uint32_t label, const std::wstring& value) {
  *text += LoadPostString(label) + L" \t" + value + L"\n";
}

std::wstring YesNo(bool yes) { return LoadPostString(yes ? 261 : 262); }

std::wstring Number(int32_t value) { return std::to_wstring(value); }

// Text 512 with its three "%d" replaced by the base-mesh cell counts.
std::wstring FormatMeshCounts(std::wstring format, const int32_t counts[3]) {
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    at = format.find(L"%d", at);
    if (at == std::wstring::npos) break;
    const std::wstring value = Number(counts[i]);
    format.replace(at, 2, value);
    at += value.size();
  }
  return format;
}

// The loaded field's integer setting; 0 without a binding.
int32_t IntSetting(const CFieldLink* link, int32_t index) {
  if (link == nullptr || link->get_v_int_arr == nullptr) return 0;
  return link->get_v_int_arr(index);
}

}  // namespace

HRESULT CDoc::GetResultsSummary(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = qv::bstr_from_wstring(GetResultsSummaryText());
  return S_OK;
}

std::wstring CDoc::GetResultsSummaryText() {
  std::wstring text;
  std::optional<CPostResScope> scope(std::in_place);
  const CFieldLink* link = m_fieldLink;
  auto fileName = [this](int32_t index) {
    return m_projectFiles != nullptr ? m_projectFiles->Name(index) : std::wstring();
  };
  auto format = [this](double value, int32_t category) { return FormatValueText(value, category, true); };
  auto flag = [](HRESULT (CDoc::*query)(VARIANT_BOOL*), CDoc* doc) {
    VARIANT_BOOL on = 0;
    (doc->*query)(&on);
    return on != 0;
  };

  AddLine(&text, 507, fileName(kModelDocPath));
  AddLine(&text, 508, fileName(kProjectFolder));
  AddLine(&text, 509, fileName(kProjectFilePath));
  AddLine(&text, 514, fileName(kConfigurationName));
  AddLine(&text, 510, GetLoadedPath());
  AddLine(&text, 511, PrjNameEx());
  AddLine(&text, 447, LoadPostString(m_resultsKind == 2 ? 448 : 449));
  AddLine(&text, 270, Number(GetLoadedIterationValue()));
  AddLine(&text, 451, format(GetLoadedTimeValue(), kCategoryTime));
  AddLine(&text, 6, format(link != nullptr ? link->GetLastCPUTime() : 0.0, kCategoryCpuTime));
  AddLine(&text, 452, Number(IntSetting(link, 81)));
  const bool flag88 = flag(&CDoc::GetIntFlag88, this);
  if (flag88) AddLine(&text, 453, Number(IntSetting(link, 83)));
  AddLine(&text, 454, Number(IntSetting(link, 84)));
  AddLine(&text, 455, Number(IntSetting(link, 82)));
  AddLine(&text, 476, Number(IntSetting(link, 88)));
  double box[6] = {};
  GetDomainBox(box);
  for (uint32_t i = 0; i < 6; ++i) AddLine(&text, 456 + i, format(box[i], kCategoryLength));
  if (flag88) AddLine(&text, 462, YesNo(flag(&CDoc::GetCompressible, this)));
  AddLine(&text, 463, YesNo(HasCalculationResultsFlag()));
  AddLine(&text, 464, YesNo(flag(&CDoc::GetRealFlag117, this)));
  AddLine(&text, 561, YesNo(flag(&CDoc::GetRadiation, this)));
  if (flag88) AddLine(&text, 465, YesNo(flag(&CDoc::GetRealFlag111, this)));
  LONG problem = 0;
  GetProblemType(&problem);
  AddLine(&text, 466, YesNo(problem == 1));
  if (flag88) AddLine(&text, 467, YesNo(flag(&CDoc::GetGravity, this)));
  int32_t counts[3] = {0, 0, 0};
  if (link != nullptr && link->get_MESH_DIM != nullptr) link->get_MESH_DIM(&counts[0], &counts[1], &counts[2]);
  text += FormatMeshCounts(LoadPostString(512), counts) + L"\n";
  if (m_resultsKind == 2) {
    if (flag88) {
      for (LONG number : kFlowParameters) text += ParameterRangeLine(number);
    } else {
      text += ParameterRangeLine(kSigmaParameter);
    }
    if (flag88 && link != nullptr)
      text += LoadPostString(530) + L" \t" + format(link->GetMinSubdomainValue(), kCategorySubdomainValue) + L"\n";
  }
  text += LoadPostString(630) + L"\n";
  scope.reset();

  qv::Bstr warnings;
  if (SUCCEEDED(GetWarningsText(warnings.out())) && !warnings.str().empty()) {
    text += warnings.str();
  } else {
    CPostResScope again;
    text += LoadPostString(631) + L"\n";
  }
  return text;
}

// "name \t[minimum; maximum]\n" of one visualization parameter, or nothing
// when the parameter cannot be had.
std::wstring CDoc::ParameterRangeLine(LONG number) {
  if (m_visualizationParameters == nullptr) return {};
  IVisualizationParameter* parameter = nullptr;
  if (FAILED(m_visualizationParameters->GetParameterByID(number, &parameter)) || parameter == nullptr) return {};
  qv::Bstr name;
  LONG category = 0;
  double minimum = 0.0, maximum = 0.0;
  parameter->GetName(name.out());
  parameter->GetUnitKind(&category);
  parameter->GetMinMax(&minimum, &maximum);
  parameter->Release();
  return name.str() + L" \t[" + FormatValueText(minimum, category, true) + L"; " +
         FormatValueText(maximum, category, true) + L"]\n";
}

std::wstring CDoc::GetResultsTitle() {
  if (m_resultsLoaded == 0) return {};
  if (!HasCalculationResultsFlag()) return L"IT=" + Number(GetLoadedIterationValue());
  return L"T=" + FormatValueText(GetLoadedTimeValue(), kCategoryTime, true);
}

// The injection data file: one start point per line, seven numbers in
// velocity mode 0 (x, y, z, speed, temperature, diameter, mass flow rate)
// or nine in any other mode (x, y, z, the velocity's three components,
// temperature, diameter, mass flow rate), in the project's units.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/runtime/qvutil_scan.h"
#include "common/runtime/qvutil_text.h"
#include "platform/win/wtext.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/tasks/particleclasses.h"

namespace {

constexpr const wchar_t* kSevenNumbers = L" %lg %lg %lg %lg %lg %lg %lg ";
constexpr const wchar_t* kNineNumbers = L" %lg %lg %lg %lg %lg %lg %lg %lg %lg ";
// A line is read in pieces of this many characters at most.
constexpr int kLineBuffer = 512;

// Unit categories of the columns.
constexpr int32_t kLength = 10;
constexpr int32_t kMassFlowRate = 12;
constexpr int32_t kVelocity = 19;
constexpr int32_t kTemperature = 20;

// The file's lines as wide texts.
class CLineReader {
 public:
  explicit CLineReader(FILE* file) : m_file(file) {}
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;
  ~CLineReader() { std::fclose(m_file); }

  bool Next(std::wstring* line) {
    char buffer[kLineBuffer];
    if (std::fgets(buffer, sizeof buffer, m_file) == nullptr) return false;
    *line = qv::from_utf8(buffer);
    return true;
  }
  void Rewind() { std::rewind(m_file); }

 private:
  FILE* m_file;
};

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The `wanted` numbers of a line whose first `wanted` fields are plain
// decimal numbers (digits, sign, point, exponent), read without the
// general scanner, which gives the same values for them; false for any
// other line, which the general scanner then reads.
bool ScanPlain(const std::wstring& line, int wanted, double (&v)[9]) {
  size_t at = 0;
  for (int n = 0; n < wanted; ++n) {
    while (at < line.size() && IsSpace(line[at])) ++at;
    char token[64];
    size_t length = 0;
    for (; at < line.size() && !IsSpace(line[at]); ++at) {
      const wchar_t c = line[at];
      const bool plain = (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'e' || c == L'E';
      if (!plain || length + 1 >= sizeof token) return false;
      token[length++] = static_cast<char>(c);
    }
    if (length == 0) return false;
    const std::from_chars_result read = std::from_chars(token, token + length, v[n]);
    if (read.ec != std::errc() || read.ptr != token + length) return false;
  }
  return true;
}

int ScanNine(const std::wstring& line, const wchar_t* format, double (&v)[9]) {
  for (double& value : v) value = 0.0;
  const int wanted = format == kSevenNumbers ? 7 : 9;
  if (ScanPlain(line, wanted, v)) return wanted;
  for (double& value : v) value = 0.0;
  return m_swscanf(line.c_str(), format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
}

bool IsBlank(const std::wstring& line) { return line.find_first_not_of(L" \t\r\n\f\v") == std::wstring::npos; }

// The columns of one line, by velocity mode: where the temperature,
// diameter and mass flow rate stand.
struct SColumns {
  int temperature;
  int diameter;
  int massFlow;
};
SColumns ColumnsOf(int32_t velocityMode) {
  if (velocityMode == 0) return {4, 5, 6};
  return {6, 7, 8};
}

// A line whose numbers a start point cannot take: a value that is not
// finite, a diameter of 0 or less, a negative mass flow rate (each as far
// as the line gives it).
bool Refused(const double (&v)[9], int converted, const SColumns& c) {
  for (int i = 0; i < converted && i < 9; ++i)
    if (!std::isfinite(v[i])) return true;
  if (converted > c.diameter && !(v[c.diameter] > 0.0)) return true;
  if (converted > c.massFlow && v[c.massFlow] < 0.0) return true;
  return false;
}

}  // namespace

int32_t CParticleInjection::PointsFromFile() {
  CDoc* doc = AttachToStudyDocument();
  FILE* file = m_wfopen(m_strFilePath.c_str(), "r");
  if (file == nullptr) return 1;
  CLineReader reader(file);
  const auto status = [doc](const std::wstring& text) {
    if (doc != nullptr) static_cast<CComponent*>(doc)->SetProgressText(text, 0);
  };
  const auto toSI = [doc](double value, int32_t category) {
    return doc != nullptr ? doc->ToSIValue(value, category) : value;
  };

  double v[9];
  int k = 0;
  std::wstring line;
  if (reader.Next(&line)) {
    k = ScanNine(line, kNineNumbers, v);
    if ((m_nVelocityMode == 0 && k != 7) || (m_nVelocityMode == 1 && k != 9)) {
      status(L"Wrong file format");
      return 1;
    }
  }
  reader.Rewind();
  const wchar_t* format = m_nVelocityMode == 0 ? kSevenNumbers : kNineNumbers;
  const SColumns columns = ColumnsOf(m_nVelocityMode);
  int lineNumber = 0;
  int stoppedAt = 0;
  while (reader.Next(&line)) {
    ++lineNumber;
    const int converted = ScanNine(line, format, v);
    if (converted != k || Refused(v, converted, columns)) {
      stoppedAt = lineNumber;
      break;
    }
    CParticleStartPoint* point = CParticleStartPoint::CreateObject();
    point->SetPosition(toSI(v[0], kLength), toSI(v[1], kLength), toSI(v[2], kLength));
    if (m_nVelocityMode == 0)
      point->m_dVelocityValue = toSI(v[3], kVelocity);
    else
      point->SetVelocity(toSI(v[3], kVelocity), toSI(v[4], kVelocity), toSI(v[5], kVelocity));
    const double temperature = toSI(v[columns.temperature], kTemperature);
    if (m_nTemperatureMode == 0)
      point->m_dTemperatureValue = temperature;
    else
      point->m_dTemperature = temperature;
    point->m_dDiameter = toSI(v[columns.diameter], kLength);
    point->m_dMassFlowRate = toSI(v[columns.massFlow], kMassFlowRate);
    point->m_nVelocityMode = m_nVelocityMode;
    point->m_nTemperatureMode = m_nTemperatureMode;
    AppendStartPoint(point);
  }
  // Blank lines that end the file cut nothing short.
  if (stoppedAt != 0 && IsBlank(line)) {
    bool restBlank = true;
    while (restBlank && reader.Next(&line)) restBlank = IsBlank(line);
    if (restBlank) stoppedAt = 0;
  }
  if (stoppedAt != 0) {
    wchar_t text[1024];
    std::swprintf(text, std::size(text), L"Line %d of %ls is not a start point: reading stopped", stoppedAt,
                  m_strFilePath.c_str());
    PostJournal("%ls\n", text);
    status(text);
  }
  wchar_t text[1024];
  std::swprintf(text, std::size(text), L"%d %ls %ls", GetStartPointCount(), PostResourceText(685).c_str(),
                m_strFilePath.c_str());
  status(text);
  return 0;
}

// Terminal monitor of the stand-in host.
#include "host/addin/terminal_monitor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/addin/host_previews.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

// Turns the solver's monitor callbacks into terminal output and keeps the last reported values for
// a summary after the run. Callbacks that print or change state take m_mutex and then call private
// helpers, which expect it to be held. Rows and messages are printed by erasing the progress bar,
// writing the text and drawing the bar again below it. In the brief form an iteration record opens
// a pending row, goal values fill it, and the end of the goal update decides whether it is
// printed; the end of the run prints a row still pending.
constexpr int kBarWidth = 40;

// Notice kinds of slot 12 that the terminal shows.
constexpr LONG kNoticeMessage = 11;
constexpr LONG kNoticeProgress = 13;
constexpr LONG kNoticeSecondaryProgress = 14;
constexpr LONG kNoticeIteration = 6;

// Names and comment formats of the solver's warnings 0 to 29; each "%s"
// takes one of the arguments the solver gives for that warning.
const wchar_t* const kWarningTexts[][2] = {
    {L"Negative pressure", L"Minimum pressure %s in %s of the fluid volume"},
    {L"High Mach number", L"Mach number up to %s in %s of the fluid volume"},
    {L"Low Mach number", L"Largest Mach number %s"},
    {L"Mach number above 10", L"In %s of the fluid volume"},
    {L"Vortex crosses an opening", L"%s: outflow to inflow %s"},
    {L"Solid above its temperature limit", L"%s: %s, limit %s"},
    {L"Calculation problem", L"The solver met a numerical problem"},
    {L"Marked cells", L"%s of the partial cells are marked"},
    {L"Warning 8", L""},
    {L"Condition problem", L"%s"},
    {L"Fan problem", L"%s"},
    {L"Source problem", L"%s"},
    {L"Initial condition problem", L"%s"},
    {L"Material problem", L"%s"},
    {L"Radiation problem", L"%s"},
    {L"Porous medium problem", L"%s"},
    {L"Invalid goal", L"Goal %s has nothing to be computed over"},
    {L"Supersonic opening", L"%s"},
    {L"Extreme pressure ratio", L"Pressures exceed 1e9 times the reference"},
    {L"High Mach number while frozen", L"Mach number %s"},
    {L"Time step too large", L"Manual time step %s above the estimate %s"},
    {L"Supersonic cells", L"More than 10% of the fluid cells are supersonic"},
    {L"Time step too small", L"Manual time step %s below the estimate %s"},
    {L"Cell problem", L"A fluid cell failed its check"},
    {L"Warning 24", L""},
    {L"Warning 25", L""},
    {L"Item problem", L"%s"},
    {L"Item problem", L"%s"},
    {L"Warning 28", L""},
    {L"No density goal", L"The density goal should take part in convergence"},
};

// The solver's preview records: a picture request and the parameter table.
constexpr size_t kPreviewRequestBytes = 272;
// A minimum size: RecordBytes refuses a shorter table and copies just this many bytes of a longer
// one.
constexpr size_t kPreviewTableBytes = 112008;

// The bytes of a record notice; empty when the VARIANT holds no byte array
// of at least `size` bytes.
std::vector<uint8_t> RecordBytes(const VARIANT& record, size_t size) {
  // Anything but a byte array gives an empty vector, which the callbacks treat as nothing to do
  // and answer with S_OK. The sizes they ask for are above zero, so an empty result cannot be
  // mistaken for a record.
  if (record.vt != (VT_ARRAY | VT_UI1) || record.parray == nullptr) return {};
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(record.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(record.parray, 1, &upper)))
    return {};
  // SAFEARRAY bounds are inclusive: bounds 0 and 31 hold 32 bytes, and an empty array has its
  // upper bound one below the lower, which gives 0.
  const LONG count = upper - lower + 1;
  if (count < 0 || static_cast<size_t>(count) < size) return {};
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(record.parray, &data))) return {};
  // Copying lets the array be unlocked at once; the fields are then read from memory this code
  // owns.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  SafeArrayUnaccessData(record.parray);
  return bytes;
}

// Copies the bytes instead of casting the pointer, which would break the language's aliasing
// rules. The offset is not checked: the caller must have asked RecordBytes for at least the offset
// plus the size of T.
template <class T>
T FieldAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// One row per iteration record: iteration, CPU time, physical time and
// travels, the times in the project's units.
std::string IterationRow(const std::vector<uint8_t>& r) {
  char row[160];
  std::snprintf(row, sizeof row, "Iteration %d\tCPU time %g\tphysical time %g\ttravels %g\n",
                static_cast<int>(FieldAt<int32_t>(r, 0)), FieldAt<double>(r, 8), FieldAt<double>(r, 16),
                FieldAt<double>(r, 24));
  return row;
}

// A goal's convergence progress: the record holds permille, and 10000 for
// an invalid goal that takes part in the convergence test.
std::string GoalProgress(int32_t permille) {
  // Example: 457 permille gives 45%, 999 gives 99%, and 100% appears only at exactly 1000. A
  // negative value shows as 0%.
  if (permille > 1000) return "invalid";
  return std::to_string(std::max(permille, 0) / 10) + "%";
}

// One row per goal value record, under the goal's name when it was defined.
std::string GoalRow(const std::vector<uint8_t>& r, const std::string& name) {
  char row[320];
  std::snprintf(row, sizeof row, "  %s = %g\taverage %g\tdelta %g\tcriterion %g\tprogress %s\n", name.c_str(),
                FieldAt<double>(r, 32), FieldAt<double>(r, 40), FieldAt<double>(r, 16), FieldAt<double>(r, 24),
                GoalProgress(FieldAt<int32_t>(r, 4)).c_str());
  return row;
}

// The last field read, a double at offset 24, ends at byte 32, so a smaller size here would let
// FieldAt read past the copy. Goal records are read up to byte 48.
constexpr size_t kIterationRecordBytes = 32;
constexpr size_t kGoalRecordBytes = 80;

// The solver's default analysis interval, in travels: the brief form
// prints one iteration row per interval.
constexpr double kAnalysisTravels = 0.5;

std::string Lowercase(std::string text) {
  // std::tolower is undefined for negative values, and the bytes of non-ASCII UTF-8 text are
  // negative where char is signed, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The log's Windows-form paths ("\tmp\run\pipe.fld") in POSIX form.
std::string PosixPaths(std::string line) {
  // Replaces every backslash in the line, whether or not it belongs to a path.
  std::replace(line.begin(), line.end(), '\\', '/');
  return line;
}

// The brief form's row of one iteration: its number, travels and the
// user's goals with their convergence progress.
struct SBriefRow {
  int32_t iteration = 0;
  double travels = 0.0;
  std::map<int32_t, std::string> goals;  // by goal index: "NAME = VALUE (PROGRESS)"
  bool pending = false;                  // not printed yet

  // Example: iteration 12 at 0.5 travels with two goals gives "Iteration 12, travels 0.5: A = 3
  // (45%), B = 7 (100%)". The separator starts as a colon and becomes a comma after the first
  // goal, so a row without goals ends after the travels.
  std::string Text() const {
    char head[96];
    std::snprintf(head, sizeof head, "Iteration %d, travels %g", static_cast<int>(iteration), travels);
    std::string row = head;
    const char* separator = ": ";
    for (const auto& [index, goal] : goals) {
      row += separator + goal;
      separator = ", ";
    }
    return row + "\n";
  }
};

class CTerminalMonitor final : public qv::ComObject<IMonitor> {
 public:
  CTerminalMonitor(std::FILE* out, bool interactive, bool brief)
      : m_out(out), m_interactive(interactive), m_brief(brief) {}

  HRESULT LogText(LONG, BSTR text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string line = qv::to_utf8(qv::bstr_to_wstring(text));
    // Runs in both forms, since the last error is remembered either way. For the brief form this
    // call also prints the warnings and errors, so nothing is left to do after it.
    NoteLines(line);
    if (m_brief) return S_OK;
    ClearBar();
    std::fputs(line.c_str(), m_out);
    // While the printed text stops in the middle of a line, DrawBar holds back, because its
    // carriage return would put the bar over that text.
    m_lineOpen = !line.empty() && line.back() != '\n';
    DrawBar();
    return S_OK;
  }

  HRESULT NotifyInt(LONG kind, LONG value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (kind) {
      case kNoticeProgress:
      case kNoticeSecondaryProgress:
        // Both progress kinds drive the same bar, and values outside 0 to 100 are pulled to the
        // nearer end.
        SetProgress(std::clamp<LONG>(value, 0, 100));
        break;
      case kNoticeIteration:
        m_iteration = value;
        break;
      case kNoticeMessage:
        if (m_brief) break;
        ClearBar();
        std::fprintf(m_out, "[monitor] notice %d\n", static_cast<int>(value));
        DrawBar();
        break;
      default:
        break;
    }
    return S_OK;
  }

  HRESULT NotifyDouble(LONG, double) override { return S_OK; }
  HRESULT NotifyFlag(LONG kind, LONG flag) override {
    if (kind == 3 && flag) {  // the run has ended
      std::lock_guard<std::mutex> lock(m_mutex);
      // RunEnd does the same work. Whichever of the two comes second finds no pending row and no
      // open bar, so nothing is printed twice.
      FlushBriefRow();
      EndBar();
    }
    return S_OK;
  }
  HRESULT GoalValue(VARIANT record) override {
    const std::vector<uint8_t> bytes = RecordBytes(record, kGoalRecordBytes);
    if (bytes.empty()) return S_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t index = FieldAt<int32_t>(bytes, 0);
    const auto named = m_goalNames.find(index);
    // A value may arrive for a goal that GoalInfo has not named; its number then serves as the
    // name, for example "goal 7".
    const std::string name = named != m_goalNames.end() ? named->second : "goal " + std::to_string(index);
    if (!IsUserGoal(name)) return S_OK;
    SRunGoal& goal = m_goals[index];
    goal.name = name;
    goal.value = FieldAt<double>(bytes, 32);
    goal.permille = FieldAt<int32_t>(bytes, 4);
    // Looked up again with each value, so unit names set during a run apply from the goal's next
    // value on.
    goal.unit = UnitOfGoal(index);
    if (m_brief) {
      char text[64];
      std::snprintf(text, sizeof text, " = %g", goal.value);
      // Keyed by index, so a goal reported twice for one iteration keeps its latest text and the
      // row lists the goals in index order.
      m_row.goals[index] = name + text + (goal.unit.empty() ? "" : " " + goal.unit) + " (" +
                           GoalProgress(goal.permille) + ")";
    } else {
      PrintRow(GoalRow(bytes, name));
    }
    return S_OK;
  }
  HRESULT GoalHistoryAxis(VARIANT) override { return S_OK; }
  HRESULT GoalHistory(LONG, VARIANT, VARIANT, VARIANT, VARIANT) override { return S_OK; }
  HRESULT GoalInfo(LONG goal, LONG unit, LONG, LONG convergence, BSTR name, BSTR) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    m_goalNames[goal] = qv::to_utf8(qv::bstr_to_wstring(name));
    m_goalUnits[goal] = unit;
    // This creates an entry for a service goal too, but with an empty name. GoalValue sets the
    // name only for goals that are to be shown, and Record skips entries without one.
    m_goals[goal].convergence = convergence != 0;
    if (m_brief || !IsUserGoal(m_goalNames[goal])) return S_OK;
    std::fprintf(m_out, "[monitor] goal %d: %s\n", static_cast<int>(goal), m_goalNames[goal].c_str());
    DrawBar();
    return S_OK;
  }
  HRESULT IterationRecord(VARIANT record) override {
    const std::vector<uint8_t> bytes = RecordBytes(record, kIterationRecordBytes);
    if (bytes.empty()) return S_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iterationDone = FieldAt<int32_t>(bytes, 0);
    m_travels = FieldAt<double>(bytes, 24);
    if (!m_brief) {
      PrintRow(IterationRow(bytes));
      return S_OK;
    }
    m_row.iteration = m_iterationDone;
    m_row.travels = m_travels;
    // Values of the previous iteration must not appear under the new number. A row that is still
    // pending is overwritten here, which is how the iterations between two printed rows are
    // dropped.
    m_row.goals.clear();
    m_row.pending = true;
    return S_OK;
  }
  // The brief form prints the first row of each analysis interval once its
  // goal values are in.
  HRESULT EndGoalUpdate() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_brief && m_row.pending && m_row.travels >= m_nextRowTravels) {
      FlushBriefRow();
      // The next row is due at the first interval boundary beyond this one. Example: at 0.62
      // travels, floor(1.24) + 1 = 2, times 0.5 gives 1.0; a jump to 2.3 travels gives 2.5, with
      // no rows made up for the intervals skipped.
      m_nextRowTravels = (std::floor(m_row.travels / kAnalysisTravels) + 1.0) * kAnalysisTravels;
    }
    return S_OK;
  }
  HRESULT SetBusy(LONG) override { return S_OK; }
  // A preview picture of the run: written to the project's previews folder.
  HRESULT PictureReady(LONG id, VARIANT request) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_previews == nullptr) return S_OK;
    const std::vector<uint8_t> bytes = RecordBytes(request, kPreviewRequestBytes);
    if (bytes.empty()) return S_OK;
    ClearBar();
    // The preview host gets the output stream as well, so the bar is cleared before the call and
    // drawn after it. Only pictures it answers true for enter the count in the run record.
    if (m_previews->Picture(id, bytes.data(), bytes.size(), m_out)) ++m_picturesWritten;
    DrawBar();
    return S_OK;
  }
  HRESULT BeginTextMessage() override { return S_OK; }
  HRESULT TextMessage(LONG, BSTR caption, BSTR text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    std::fprintf(m_out, "[%s] %s\n", qv::to_utf8(qv::bstr_to_wstring(caption)).c_str(),
                 qv::to_utf8(qv::bstr_to_wstring(text)).c_str());
    DrawBar();
    return S_OK;
  }
  // The host's message table: the solver's warnings, a name and a comment
  // format each; other entries come back empty.
  HRESULT GetTextMessage(LONG index, BSTR* caption, BSTR* text) override {
    if (!caption || !text) return E_POINTER;
    *caption = nullptr;
    *text = nullptr;
    // The warning number is the position in kWarningTexts, so entries must keep their places. Any
    // other number answers S_FALSE with both strings null.
    if (index < 0 || index >= static_cast<LONG>(std::size(kWarningTexts))) return S_FALSE;
    *caption = qv::bstr_from_wstring(kWarningTexts[index][0]);
    *text = qv::bstr_from_wstring(kWarningTexts[index][1]);
    return S_OK;
  }
  HRESULT EndTextMessage() override { return S_OK; }
  HRESULT MeshHistoryRecord(VARIANT) override { return S_OK; }
  HRESULT PreviewTable(VARIANT table) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_previews == nullptr) return S_OK;
    const std::vector<uint8_t> bytes = RecordBytes(table, kPreviewTableBytes);
    if (!bytes.empty()) m_previews->Table(bytes.data(), bytes.size(), m_out);
    return S_OK;
  }
  HRESULT ResultsSaved() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_brief) return S_OK;
    ClearBar();
    std::fputs("[monitor] results saved\n", m_out);
    DrawBar();
    return S_OK;
  }
  HRESULT RunEnd() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    FlushBriefRow();
    EndBar();
    return S_OK;
  }
  HRESULT BeforePicture() override { return S_OK; }
  // The project's convergence options, when the host gave them.
  HRESULT GetConvergenceOptions(IUnknown** options) override {
    if (!options) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *options = m_options;
    if (m_options == nullptr) return E_NOTIMPL;
    // The reference is added while the lock is held; otherwise SetOptions on another thread could
    // release the object between reading the pointer and counting the caller's reference.
    m_options->AddRef();
    return S_OK;
  }
  void SetPreviews(CPreviewHost* previews) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_previews = previews;
  }
  void SetOptions(IUnknown* options) {
    // Taking the new reference before the old one is released keeps the object alive when the same
    // one is set again.
    if (options) options->AddRef();
    IUnknown* old = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      old = m_options;
      m_options = options;
    }
    // Released outside the lock, because the final release runs the object's own destructor; if
    // that called back into the monitor, the non-recursive mutex would deadlock.
    if (old) old->Release();
  }
  ~CTerminalMonitor() override {
    // Called without the lock, as no other user can remain during destruction. The stream must
    // still be open at this point, since EndBar flushes it even when no bar is shown.
    EndBar();  // a stage that ends without reporting its end leaves the bar open
    if (m_options) m_options->Release();
  }
  HRESULT MemoryAlarm(LONG code, LONG bytes, LONG) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    std::fprintf(m_out, "[monitor] out of memory (code %d, %d bytes)\n", static_cast<int>(code),
                 static_cast<int>(bytes));
    DrawBar();
    return S_OK;
  }

 void SetUserGoals(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userGoals = std::set<std::string>(names.begin(), names.end());
    // Kept apart from the set itself: an empty list means that no goal is shown, while never
    // calling this means that every goal is.
    m_userGoalsKnown = true;
  }
  void SetUnitNames(std::vector<std::string> bySlot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unitNames = std::move(bySlot);
  }
  SRunRecord Record() {
    std::lock_guard<std::mutex> lock(m_mutex);
    SRunRecord record;
    record.iteration = m_iterationDone;
    record.travels = m_travels;
    // The map is ordered by goal index, and so is the record. The goals are copied, so the caller
    // can use them after the lock is gone.
    for (const auto& [index, goal] : m_goals)
      if (!goal.name.empty()) record.goals.push_back(goal);
    record.previews = m_picturesWritten;
    return record;
  }
  std::string LastError() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
  }
  // A line of the host's own between the rows, below the progress bar.
  void Note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    PrintRow(line + "\n");
    // PrintRow flushes only when it redraws a bar; the explicit flush makes the note appear at
    // once in the other cases too.
    std::fflush(m_out);
  }

 private:
  bool IsUserGoal(const std::string& name) const { return !m_userGoalsKnown || m_userGoals.count(name) != 0; }
  std::string UnitOfGoal(LONG goal) const {
    const auto unit = m_goalUnits.find(goal);
    // The slot number comes from the run and indexes the host's list, so an unknown goal, a
    // negative slot or one past the end yields no unit instead of a read out of bounds.
    if (unit == m_goalUnits.end() || unit->second < 0 || static_cast<size_t>(unit->second) >= m_unitNames.size())
      return {};
    return m_unitNames[static_cast<size_t>(unit->second)];
  }

  // Splits the log text into lines; remembers the last error line and, in
  // the brief form, prints the warnings and errors.
  void NoteLines(const std::string& text) {
    // Log text can arrive in pieces: "Err" followed by "or: no mesh\n" is joined here and tested
    // as one line. Text without a line end waits for a later call.
    m_partial += text;
    for (size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n')) {
      const std::string line = m_partial.substr(0, end);
      m_partial.erase(0, end + 1);
      const bool error = IsErrorLine(line);
      if (error) m_lastError = PosixPaths(line);
      // A line that counts as both error and warning is printed once. In the whole form LogText
      // prints the text itself, so printing here as well would double it.
      if (m_brief && (error || IsWarningLine(line))) PrintRow(PosixPaths(line) + "\n");
    }
  }
  void FlushBriefRow() {
    if (!m_brief || !m_row.pending) return;
    m_row.pending = false;
    PrintRow(m_row.Text());
  }
  void PrintRow(const std::string& row) {
    ClearBar();
    std::fputs(row.c_str(), m_out);
    DrawBar();
  }
  // The finishing progress of a run can fall back as goals move; the bar
  // keeps the largest value reported.
  void SetProgress(int percent) {
    // Applies only while a bar is shown. EndBar clears that flag, so a later stage can start again
    // from a low value.
    if (m_barShown && percent < m_percent) return;
    if (m_interactive) {
      m_percent = percent;
      m_barShown = true;
      DrawBar();
    } else if (!m_brief && (percent / 10 != m_percent / 10 || !m_barShown)) {
      // Example: reports of 3, 9, 10, 19 and 20 print lines for 3, 10 and 20. The first report
      // always prints, and m_percent keeps the last printed value, so the tens are compared with
      // what is on the output.
      m_percent = percent;
      m_barShown = true;
      std::fprintf(m_out, "%s\n", ProgressBar(percent, kBarWidth).c_str());
    }
    std::fflush(m_out);
  }
  void ClearBar() {
    if (!m_interactive || !m_barShown) return;
    // The bar takes 47 characters: two brackets, 40 cells, a space and four for the percentage.
    // Blanking 48 covers it. The shown flag stays set so that DrawBar can bring the bar back.
    std::fprintf(m_out, "\r%*s\r", kBarWidth + 8, "");
  }
  void DrawBar() {
    if (!m_interactive || !m_barShown || m_lineOpen) return;
    std::fprintf(m_out, "\r%s", ProgressBar(m_percent, kBarWidth).c_str());
    std::fflush(m_out);
  }
  void EndBar() {
    // The line break leaves the final bar on screen and moves later output below it. Without
    // redrawing in place, the bar lines have already ended themselves.
    if (m_interactive && m_barShown) std::fputs("\n", m_out);
    m_barShown = false;
    std::fflush(m_out);
  }

  std::mutex m_mutex;
  IUnknown* m_options = nullptr;  // one reference, or null
  // Not reference-counted or deleted here, so the object must outlive its use or be replaced by
  // null through SetPreviews first.
  CPreviewHost* m_previews = nullptr;  // the project's, or null
  std::FILE* m_out;
  bool m_interactive;
  bool m_brief;
  std::string m_partial;    // the log's text after its last line end
  std::string m_lastError;
  SBriefRow m_row;
  double m_nextRowTravels = 0.0;
  std::set<std::string> m_userGoals;
  bool m_userGoalsKnown = false;
  bool m_barShown = false;
  bool m_lineOpen = false;
  int m_percent = 0;
  LONG m_iteration = 0;
  std::map<LONG, std::string> m_goalNames;
  std::map<LONG, LONG> m_goalUnits;  // the quantity slot of each goal
  std::map<LONG, SRunGoal> m_goals;  // the user's goals at their last values
  std::vector<std::string> m_unitNames;
  int32_t m_iterationDone = -1;
  double m_travels = 0.0;
  int32_t m_picturesWritten = 0;
};

}  // namespace

std::string ProgressBar(int percent, int width) {
  percent = std::clamp(percent, 0, 100);
  // Rounds down: 57% of 40 cells is 22.8 and fills 22, and 99% fills 39, so at this width the bar
  // is full only at 100%.
  const int filled = percent * width / 100;
  char tail[8];
  // The clamp above keeps the number to three digits, so the longest tail, "] 100%", fits the
  // buffer with its terminator.
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + tail;
}

IMonitor* CreateTerminalMonitor(std::FILE* out, bool interactive, bool brief) {
  return new CTerminalMonitor(out, interactive, brief);
}

// Here and in the functions below, dynamic_cast gives null for a null pointer or another kind of
// monitor, and the call then has no effect or returns an empty result.
void SetMonitorUserGoals(IMonitor* monitor, const std::vector<std::string>& names) {
  if (auto* terminal = dynamic_cast<CTerminalMonitor*>(monitor)) terminal->SetUserGoals(names);
}

std::string MonitorLastError(IMonitor* monitor) {
  auto* terminal = dynamic_cast<CTerminalMonitor*>(monitor);
  return terminal != nullptr ? terminal->LastError() : std::string();
}

void MonitorNote(IMonitor* monitor, const std::string& line) {
  if (auto* terminal = dynamic_cast<CTerminalMonitor*>(monitor)) terminal->Note(line);
}

bool IsErrorLine(const std::string& line) {
  // The marks are lower case and are looked for anywhere in the lowered line, also inside longer
  // words: "Errors found" and "CANNOT OPEN" both match.
  const std::string text = Lowercase(line);
  for (const char* mark : {"error", "unable to", "can not", "cannot", "terminated"})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

bool IsWarningLine(const std::string& line) { return Lowercase(line).find("warning") != std::string::npos; }

void SetMonitorConvergenceOptions(IMonitor* monitor, IUnknown* options) {
  if (auto* terminal = dynamic_cast<CTerminalMonitor*>(monitor)) terminal->SetOptions(options);
}

void SetMonitorUnitNames(IMonitor* monitor, std::vector<std::string> bySlot) {
  if (auto* terminal = dynamic_cast<CTerminalMonitor*>(monitor)) terminal->SetUnitNames(std::move(bySlot));
}

SRunRecord MonitorRunRecord(IMonitor* monitor) {
  auto* terminal = dynamic_cast<CTerminalMonitor*>(monitor);
  // The default record has iteration -1, the same as a run that reported no iteration.
  return terminal != nullptr ? terminal->Record() : SRunRecord{};
}

void SetMonitorPreviews(IMonitor* monitor, CPreviewHost* previews) {
  if (auto* terminal = dynamic_cast<CTerminalMonitor*>(monitor)) terminal->SetPreviews(previews);
}

}  // namespace qvhost

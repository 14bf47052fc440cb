// The clipboard, the prompt sink's record, the COM class registry, the
// ProgIDs and the running objects.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/qvsystem.h"

namespace {

struct SPrompt {
  std::wstring caption;
  std::wstring text;
  uint32_t type;
  int32_t answer;
  int32_t scripted;
};

// Serves both the class registry and the running objects. Cookies for both come from one counter,
// but each revoke searches only its own list.
struct SClass {
  uint32_t cookie;
  unsigned char clsid[16];
  void* factory;
};

struct SProgId {
  std::wstring name;  // ASCII lower case
  unsigned char clsid[16];
};

struct SState {
  std::mutex lock;
  // The thread that has the clipboard open; 0 means nobody.
  uint32_t clipboardOwner = 0;
  // An optional, so that empty text on the clipboard differs from no text at all.
  std::optional<std::wstring> clipboard;
  std::optional<std::vector<unsigned char>> clipboardDib;
  int32_t clipboardRefusals = 0;
  // An empty outbox means that no printer is set.
  std::wstring printerOutbox;
  int32_t printerPage[3] = {0, 0, 0};
  std::deque<int32_t> script;
  std::deque<std::wstring> fileScript;
  std::deque<SPrompt> log;
  void* sink = nullptr;
  // Initialization depth per thread; a thread at zero has no entry.
  std::map<uint32_t, int32_t> comInit;
  std::vector<SClass> classes;  // later registrations last
  std::vector<SProgId> progIds;
  std::vector<SClass> running;  // the object in `factory`; earlier registrations first
  uint32_t nextCookie = 1;
};

// Never destroyed; see qvsystem_queue.cpp.
SState& state() {
  static SState* s = new SState;
  return *s;
}

// Changes only A to Z, whatever the locale: Q (81) becomes q (113), while accented letters stay as
// they are. The text must not be null.
std::wstring ascii_lower(const wchar_t* text) {
  std::wstring out(text);
  for (wchar_t& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  return out;
}

std::wstring text_or_empty(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

}  // namespace

QVSYS_API int qvsys_clipboard_open(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The owner may open again and gets 1, but openings are not counted: a single close gives the
  // clipboard up.
  if (s.clipboardOwner != 0 && s.clipboardOwner != thread) return 0;
  s.clipboardOwner = thread;
  return 1;
}

QVSYS_API int qvsys_clipboard_close(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The test for 0 matters because an unowned clipboard also holds 0, and a close by thread 0
  // would otherwise report success.
  if (s.clipboardOwner != thread || thread == 0) return 0;
  s.clipboardOwner = 0;
  return 1;
}

QVSYS_API uint32_t qvsys_clipboard_owner(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.clipboardOwner;
}

QVSYS_API void qvsys_clipboard_set(const wchar_t* text, size_t length) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Null empties the whole clipboard, both text and bitmap. Setting text leaves an existing bitmap
  // in place, so a caller that wants the text alone has to clear first.
  if (text == nullptr) {
    s.clipboard.reset();
    s.clipboardDib.reset();
  } else {
    // The length is explicit, so null characters inside the text are kept.
    s.clipboard = std::wstring(text, length);
  }
}

QVSYS_API void qvsys_clipboard_set_dib(const void* bytes, size_t size) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (bytes == nullptr) {
    s.clipboardDib.reset();
    return;
  }
  const auto* from = static_cast<const unsigned char*>(bytes);
  s.clipboardDib = std::vector<unsigned char>(from, from + size);
}

QVSYS_API long qvsys_clipboard_get_dib(void* buffer, size_t capacity) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.clipboardDib) return -1;
  const std::vector<unsigned char>& dib = *s.clipboardDib;
  // Copies no more than fits but returns the full size: 100 bytes into room for 40 copies 40 and
  // returns 100. A null buffer just asks for the size, and -1 means there is no bitmap.
  if (buffer != nullptr && !dib.empty()) std::memcpy(buffer, dib.data(), std::min(capacity, dib.size()));
  return static_cast<long>(dib.size());
}

QVSYS_API void qvsys_clipboard_refuse_next(int32_t count) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Replaces the refusals still pending instead of adding to them, and a negative count becomes 0.
  s.clipboardRefusals = count > 0 ? count : 0;
}

QVSYS_API int qvsys_clipboard_take_refusal(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.clipboardRefusals <= 0) return 0;
  // Each call uses up one refusal: after a count of 2, two calls return 1 and the third returns 0.
  --s.clipboardRefusals;
  return 1;
}

QVSYS_API void qvsys_printer_set(const wchar_t* outbox, size_t length, int32_t width, int32_t height, int32_t dpi) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.printerOutbox = outbox != nullptr ? std::wstring(outbox, length) : std::wstring();
  s.printerPage[0] = width;
  s.printerPage[1] = height;
  s.printerPage[2] = dpi;
}

QVSYS_API long qvsys_printer_get(wchar_t* outbox, size_t capacity, int32_t* width, int32_t* height, int32_t* dpi) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // With no printer set, the caller's outputs are left untouched.
  if (s.printerOutbox.empty()) return -1;
  // No terminating null is written; the caller ends the string itself from the returned length,
  // which can exceed what was copied.
  if (outbox != nullptr) std::wmemcpy(outbox, s.printerOutbox.data(), std::min(capacity, s.printerOutbox.size()));
  if (width != nullptr) *width = s.printerPage[0];
  if (height != nullptr) *height = s.printerPage[1];
  if (dpi != nullptr) *dpi = s.printerPage[2];
  return static_cast<long>(s.printerOutbox.size());
}

QVSYS_API long qvsys_clipboard_get(wchar_t* buffer, size_t capacity) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.clipboard) return -1;
  const std::wstring& text = *s.clipboard;
  // As with the bitmap, the result is the full length, and no terminating null is added to the
  // buffer.
  if (buffer != nullptr) std::wmemcpy(buffer, text.data(), std::min(capacity, text.size()));
  return static_cast<long>(text.size());
}

QVSYS_API void qvsys_prompt_script_push(int32_t answer) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.script.push_back(answer);
}

QVSYS_API int qvsys_prompt_script_pop(int32_t* answer) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.script.empty()) return 0;
  // Answers come out in the order they were pushed. A null pointer discards the front one.
  if (answer != nullptr) *answer = s.script.front();
  s.script.pop_front();
  return 1;
}

QVSYS_API void qvsys_prompt_script_clear(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.script.clear();
}

QVSYS_API void qvsys_prompt_file_push(const wchar_t* path) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // A null path is queued as an empty one, so it still uses up one turn when popped.
  s.fileScript.push_back(text_or_empty(path));
}

QVSYS_API int qvsys_prompt_file_pop(qvsys_text_taker take, void* context) {
  std::wstring path;
  {
    SState& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.fileScript.empty()) return 0;
    // Moved out under the lock and handed over after it is released, so `take` may call back into
    // these functions. The path pointer is good only during that call.
    path = std::move(s.fileScript.front());
    s.fileScript.pop_front();
  }
  if (take != nullptr) take(context, path.c_str());
  return 1;
}

QVSYS_API void qvsys_prompt_file_clear(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.fileScript.clear();
}

QVSYS_API void* qvsys_prompt_sink(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.sink;
}

QVSYS_API void* qvsys_prompt_sink_exchange(void* sink) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Reading and replacing under one lock means two threads exchanging at once cannot both receive
  // the same previous sink.
  void* previous = s.sink;
  s.sink = sink;
  return previous;
}

QVSYS_API void qvsys_prompt_log_append(const wchar_t* caption, const wchar_t* text, uint32_t type,
                                       int32_t answer, int32_t scripted, size_t limit) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Appended first and trimmed afterwards from the oldest end: with a limit of 3, a fourth prompt
  // pushes out the first, and a limit of 0 leaves the log empty.
  s.log.push_back(SPrompt{text_or_empty(caption), text_or_empty(text), type, answer, scripted});
  while (s.log.size() > limit) s.log.pop_front();
}

QVSYS_API void qvsys_prompt_log_visit(qvsys_prompt_visitor visit, void* context) {
  if (visit == nullptr) return;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The visitor runs while the lock is held, so it must not call anything here that takes this
  // lock, such as clearing the log. Strings it wants to keep must be copied.
  for (const SPrompt& p : s.log) visit(context, p.caption.c_str(), p.text.c_str(), p.type, p.answer, p.scripted);
}

QVSYS_API void qvsys_prompt_log_clear(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.log.clear();
}

QVSYS_API int32_t qvsys_com_initialize(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Returns the new depth, so 1 tells the caller that this was the thread's first initialization.
  return ++s.comInit[thread];
}

QVSYS_API int32_t qvsys_com_uninitialize(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.comInit.find(thread);
  if (it == s.comInit.end()) return 0;
  // After two initializations the calls return 1, then 0. A further call finds no entry and
  // returns 0 too, so the count cannot go below zero.
  const int32_t left = --it->second;
  if (left <= 0) s.comInit.erase(it);
  return left < 0 ? 0 : left;
}

QVSYS_API int32_t qvsys_com_init_count(uint32_t thread) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.comInit.find(thread);
  return it == s.comInit.end() ? 0 : it->second;
}

QVSYS_API uint32_t qvsys_com_register(const void* clsid16, void* factory) {
  if (clsid16 == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  SClass entry{s.nextCookie++, {}, factory};
  // Cookie 0 is the failure result, so the counter skips it on wrapping round.
  if (s.nextCookie == 0) s.nextCookie = 1;
  std::memcpy(entry.clsid, clsid16, sizeof entry.clsid);
  s.classes.push_back(entry);
  return entry.cookie;
}

QVSYS_API void* qvsys_com_revoke(uint32_t cookie) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
    if (it->cookie != cookie) continue;
    void* factory = it->factory;
    s.classes.erase(it);
    // The factory goes back to the caller, and nothing is released here. Null can mean an unknown
    // cookie or a factory that was registered as null.
    return factory;
  }
  return nullptr;
}

QVSYS_API int qvsys_com_find(const void* clsid16, qvsys_factory_visitor take, void* context) {
  if (clsid16 == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Searched from the end, so the latest registration of a class wins, and revoking it brings the
  // earlier one back into view.
  for (auto it = s.classes.rbegin(); it != s.classes.rend(); ++it) {
    if (std::memcmp(it->clsid, clsid16, sizeof it->clsid) != 0) continue;
    // Called under the lock, so no other thread can revoke the factory meanwhile; in return `take`
    // must not call back into this registry.
    if (take != nullptr) take(context, it->factory);
    return 1;
  }
  return 0;
}

QVSYS_API size_t qvsys_com_class_count(void) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.classes.size();
}

QVSYS_API int qvsys_progid_register(const wchar_t* progid, const void* clsid16) {
  if (progid == nullptr || clsid16 == nullptr) return 0;
  // Names are stored and compared in lower case, so "App.Doc" and "APP.DOC" are one entry, and
  // registering either again replaces its class id.
  const std::wstring name = ascii_lower(progid);
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = std::find_if(s.progIds.begin(), s.progIds.end(), [&](const SProgId& p) { return p.name == name; });
  // Inserting may move the vector's elements, so the iterator is taken from the result of insert.
  if (it == s.progIds.end()) it = s.progIds.insert(s.progIds.end(), SProgId{name, {}});
  std::memcpy(it->clsid, clsid16, sizeof it->clsid);
  return 1;
}

QVSYS_API int qvsys_progid_find(const wchar_t* progid, void* clsid16) {
  if (progid == nullptr || clsid16 == nullptr) return 0;
  const std::wstring name = ascii_lower(progid);
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (const SProgId& p : s.progIds) {
    if (p.name != name) continue;
    // Copies 16 bytes, which the caller's buffer must have room for. It is left untouched when the
    // name is unknown.
    std::memcpy(clsid16, p.clsid, sizeof p.clsid);
    return 1;
  }
  return 0;
}

QVSYS_API uint32_t qvsys_rot_register(const void* clsid16, void* object, int* already) {
  if (already != nullptr) *already = 0;
  if (clsid16 == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // An object already running under the same class id is only reported through `already`; the new
  // one is registered all the same and gets its own cookie.
  for (const SClass& r : s.running)
    if (std::memcmp(r.clsid, clsid16, sizeof r.clsid) == 0 && already != nullptr) *already = 1;
  SClass entry{s.nextCookie++, {}, object};
  if (s.nextCookie == 0) s.nextCookie = 1;
  std::memcpy(entry.clsid, clsid16, sizeof entry.clsid);
  s.running.push_back(entry);
  return entry.cookie;
}

QVSYS_API void* qvsys_rot_revoke(uint32_t cookie) {
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto it = s.running.begin(); it != s.running.end(); ++it) {
    if (it->cookie != cookie) continue;
    // In this list the `factory` field holds the running object, which is handed back unreleased.
    void* object = it->factory;
    s.running.erase(it);
    return object;
  }
  return nullptr;
}

QVSYS_API int qvsys_rot_find(const void* clsid16, qvsys_factory_visitor take, void* context) {
  if (clsid16 == nullptr) return 0;
  SState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // Searched from the front, so the earliest registered object is found, the opposite of
  // qvsys_com_find. Here too `take` runs under the lock and must not call back in.
  for (const SClass& r : s.running) {
    if (std::memcmp(r.clsid, clsid16, sizeof r.clsid) != 0) continue;
    if (take != nullptr) take(context, r.factory);
    return 1;
  }
  return 0;
}

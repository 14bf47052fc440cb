/* Process-wide system state behind a small C interface.
 *
 * Windows keeps some state once per process in its system libraries: the
 * threads' message queues, thread timers, thread hooks, the clipboard, the
 * COM class registry. Here every program and every library of ours links
 * the platform layer statically, so a table in that layer would exist once
 * per module (and once per private copy of a library). This library,
 * libqvsystem.so, is loaded once per process as an ordinary dynamic
 * dependency of the platform layer and holds that state; the platform
 * layer's Windows-style functions call into it.
 *
 * Only C types cross this interface: the library may be built apart from
 * the modules that use it. Pointers handed in (procedures, factories,
 * sinks) are kept as opaque values; whatever they point to belongs to the
 * module that handed them in. Every function is thread-safe. Callbacks
 * run while the library's lock is held: they must not call back into it.
 */
#ifndef QV_PLATFORM_SYSTEM_QVSYSTEM_H
#define QV_PLATFORM_SYSTEM_QVSYSTEM_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
#define QVSYS_API extern "C" __attribute__((visibility("default")))
#else
#define QVSYS_API __attribute__((visibility("default")))
#endif

/* A queued message: the seven words of a Windows MSG. */
typedef struct qvsys_msg {
  void* hwnd;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  uint32_t time;
  int32_t pt_x;
  int32_t pt_y;
} qvsys_msg;

/* ---- virtual clock (milliseconds, starts at 0, moves only when told) ---- */
QVSYS_API uint64_t qvsys_clock_now(void);
QVSYS_API uint64_t qvsys_clock_advance(uint64_t ms); /* the new time */

/* ---- per-thread message queues (a queue exists from its first use) ---- */
QVSYS_API void qvsys_post(uint32_t thread, const qvsys_msg* msg);
/* Takes (remove != 0) or copies the first message of the thread's queue
 * whose window matches (null hwnd: any) and whose number lies in
 * [first, last] (both 0: any). When no posted message matches, a thread
 * timer that is due on the virtual clock gives a WM_TIMER message (one per
 * due tick: a taken tick moves the timer on by one period). 1 when a
 * message was found, else 0. */
QVSYS_API int qvsys_peek(uint32_t thread, void* hwnd, uint32_t first, uint32_t last,
                         int remove, qvsys_msg* out);
QVSYS_API size_t qvsys_queue_length(uint32_t thread);
/* Forgets the thread's posted messages (not its timers). */
QVSYS_API void qvsys_queue_clear(uint32_t thread);

/* ---- thread timers ---- */
/* Starts or restarts a timer of `thread`. With a window, (hwnd, id) names
 * the timer and id is the answer; without one, a restart names an existing
 * id of the thread, and otherwise a new process-unique id is made. The
 * first tick is due one period from now. 0 when nothing was started. */
QVSYS_API uint32_t qvsys_set_timer(uint32_t thread, void* hwnd, uint32_t id, uint32_t period_ms,
                                   void* proc);
QVSYS_API int qvsys_kill_timer(uint32_t thread, void* hwnd, uint32_t id);
/* The earliest due time of the thread's timers; 0 when it has none. */
QVSYS_API int qvsys_next_timer_due(uint32_t thread, uint64_t* due);
QVSYS_API size_t qvsys_timer_count(uint32_t thread);

/* ---- thread hooks ---- */
/* Installs a hook of `type` for `thread` in front of the chain; the
 * answer is its handle (never 0). */
QVSYS_API uintptr_t qvsys_hook_set(uint32_t thread, int32_t type, void* proc, void* module);
QVSYS_API int qvsys_hook_remove(uintptr_t hook);
/* The first hook of the chain (after = 0) or the one after `after`: its
 * handle and procedure; 0 at the end of the chain. `after` may be a hook
 * removed meanwhile. */
QVSYS_API uintptr_t qvsys_hook_next(uint32_t thread, int32_t type, uintptr_t after, void** proc);
/* The thread and type of a live hook; 0 when it is not live. */
QVSYS_API int qvsys_hook_info(uintptr_t hook, uint32_t* thread, int32_t* type);

/* ---- clipboard (one text, UTF-32 wchar_t) ---- */
/* The clipboard is open for one thread at a time: 1 when `thread` has it
 * open now (again, if it had), 0 when another thread holds it. */
QVSYS_API int qvsys_clipboard_open(uint32_t thread);
QVSYS_API int qvsys_clipboard_close(uint32_t thread);
QVSYS_API uint32_t qvsys_clipboard_owner(void); /* 0 when closed */
/* Sets the text (null: empties the clipboard). */
QVSYS_API void qvsys_clipboard_set(const wchar_t* text, size_t length);
/* Copies up to `capacity` characters of the text into `buffer` (no
 * terminator) and answers the text's whole length; -1 when the clipboard
 * holds no text. */
QVSYS_API long qvsys_clipboard_get(wchar_t* buffer, size_t capacity);
/* The clipboard's device-independent bitmap (CF_DIB): a copy of `size`
 * bytes (null: none). Emptying the clipboard (qvsys_clipboard_set with
 * null) drops it too. */
QVSYS_API void qvsys_clipboard_set_dib(const void* bytes, size_t size);
/* Copies up to `capacity` bytes into `buffer` and answers the DIB's size;
 * -1 when the clipboard holds none. */
QVSYS_API long qvsys_clipboard_get_dib(void* buffer, size_t capacity);
/* A fault switch for tests: the next `count` data offers are refused. */
QVSYS_API void qvsys_clipboard_refuse_next(int32_t count);
/* 1 when this offer is refused (one refusal used up), else 0. */
QVSYS_API int qvsys_clipboard_take_refusal(void);

/* ---- the print stand-in's printer ---- */
/* Sets the printer (null or empty outbox: none) with its page size in
 * device pixels and its resolution. */
QVSYS_API void qvsys_printer_set(const wchar_t* outbox, size_t length, int32_t width, int32_t height, int32_t dpi);
/* Copies up to `capacity` characters of the outbox (no terminator) and the
 * page values; answers the outbox's length, -1 when there is no printer. */
QVSYS_API long qvsys_printer_get(wchar_t* outbox, size_t capacity, int32_t* width, int32_t* height, int32_t* dpi);

/* ---- the prompt sink's record ---- */
QVSYS_API void qvsys_prompt_script_push(int32_t answer);
/* Takes the next scripted answer: 1 with *answer set, 0 when none. */
QVSYS_API int qvsys_prompt_script_pop(int32_t* answer);
QVSYS_API void qvsys_prompt_script_clear(void);
/* The installed sink (null: the headless one) and its exchange. */
QVSYS_API void* qvsys_prompt_sink(void);
QVSYS_API void* qvsys_prompt_sink_exchange(void* sink);
/* Appends one prompt to the log; the oldest go beyond `limit` entries. */
QVSYS_API void qvsys_prompt_log_append(const wchar_t* caption, const wchar_t* text, uint32_t type,
                                       int32_t answer, int32_t scripted, size_t limit);
typedef void (*qvsys_prompt_visitor)(void* context, const wchar_t* caption, const wchar_t* text,
                                     uint32_t type, int32_t answer, int32_t scripted);
QVSYS_API void qvsys_prompt_log_visit(qvsys_prompt_visitor visit, void* context);
QVSYS_API void qvsys_prompt_log_clear(void);
/* The file dialogs' script: the paths answered in order (an empty path
 * cancels one dialog). The pop hands the next path to `take` and answers
 * 1, or 0 when none is queued. */
QVSYS_API void qvsys_prompt_file_push(const wchar_t* path);
typedef void (*qvsys_text_taker)(void* context, const wchar_t* text);
QVSYS_API int qvsys_prompt_file_pop(qvsys_text_taker take, void* context);
QVSYS_API void qvsys_prompt_file_clear(void);

/* ---- the scripts of modal dialogs, by template number ---- */
/* One step: the action (0 click, 1 type, 2 select, 3 ok, 4 cancel), the
 * control, the item index and the typed text (may be null). */
typedef struct qvsys_dialog_step {
  int32_t action;
  int32_t id;
  int32_t index;
  const wchar_t* text;
} qvsys_dialog_step;
/* Queues one showing's steps for the template (copied). */
QVSYS_API void qvsys_dialog_script_push(int32_t template_id, const qvsys_dialog_step* steps, size_t count);
/* Takes the template's next showing: each step goes to `take` in order
 * (outside the library's lock); 1, or 0 when none is queued. */
typedef void (*qvsys_dialog_step_taker)(void* context, const qvsys_dialog_step* step);
QVSYS_API int qvsys_dialog_script_pop(int32_t template_id, qvsys_dialog_step_taker take, void* context);
QVSYS_API size_t qvsys_dialog_script_count(int32_t template_id);
QVSYS_API void qvsys_dialog_script_clear(void);

/* ---- the open dialogs, latest on top (their message windows) ---- */
/* Registers a window on top (a window already registered moves there). */
QVSYS_API void qvsys_open_dialog_push(void* window);
QVSYS_API void qvsys_open_dialog_remove(void* window);
/* The topmost window; null when none is registered. */
QVSYS_API void* qvsys_open_dialog_top(void);
QVSYS_API size_t qvsys_open_dialog_count(void);

/* ---- the scripts of the value and colour prompts ---- */
QVSYS_API void qvsys_prompt_value_push(double value);
QVSYS_API int qvsys_prompt_value_pop(double* value);
QVSYS_API void qvsys_prompt_color_push(uint32_t colour);
QVSYS_API int qvsys_prompt_color_pop(uint32_t* colour);
QVSYS_API void qvsys_prompt_values_clear(void);

/* ---- COM: per-thread initialisation count and the class registry ---- */
/* The thread's count after the call. */
QVSYS_API int32_t qvsys_com_initialize(uint32_t thread);
QVSYS_API int32_t qvsys_com_uninitialize(uint32_t thread); /* never below 0 */
QVSYS_API int32_t qvsys_com_init_count(uint32_t thread);
/* Registers a class factory (an opaque object pointer) for a 16-byte class
 * id; the answer is the registration's cookie (never 0). A class id
 * registered twice: the later registration wins until it is revoked. */
QVSYS_API uint32_t qvsys_com_register(const void* clsid16, void* factory);
/* Removes a registration: its factory, or null for an unknown cookie. */
QVSYS_API void* qvsys_com_revoke(uint32_t cookie);
typedef void (*qvsys_factory_visitor)(void* context, void* factory);
/* Calls `take` with the factory registered for the class id (under the
 * lock, so that the caller can add its reference before any revoke);
 * 0 when the class is not registered. */
QVSYS_API int qvsys_com_find(const void* clsid16, qvsys_factory_visitor take, void* context);
QVSYS_API size_t qvsys_com_class_count(void);

/* ---- COM: ProgIDs and the running objects ---- */
/* Maps a ProgID (ASCII letter case ignored) to a 16-byte class id; a
 * ProgID mapped again takes the new class. 1, or 0 for null arguments. */
QVSYS_API int qvsys_progid_register(const wchar_t* progid, const void* clsid16);
/* Copies the class id of the ProgID into clsid16: 1, or 0 when unknown. */
QVSYS_API int qvsys_progid_find(const wchar_t* progid, void* clsid16);
/* Records a running object (an opaque object pointer) of a class; the
 * answer is the registration's cookie (never 0). `already` is set to 1
 * when the class had a running object before (that one keeps answering). */
QVSYS_API uint32_t qvsys_rot_register(const void* clsid16, void* object, int* already);
/* Removes a registration: its object, or null for an unknown cookie. */
QVSYS_API void* qvsys_rot_revoke(uint32_t cookie);
/* Calls `take` (under the lock) with the class's earliest running object;
 * 0 when it has none. */
QVSYS_API int qvsys_rot_find(const void* clsid16, qvsys_factory_visitor take, void* context);

/* ---- type libraries: module paths by LIBID and version ---- */
/* Registers the module `path` for {libid, major, minor}. A registration of
 * that version with another path is replaced, and the library it had
 * loaded (an opaque object pointer, or null) is handed back in *dropped
 * for the caller to release. 1, or 0 for null arguments. */
QVSYS_API int qvsys_typelib_register(const void* libid16, uint16_t major, uint16_t minor, const wchar_t* path,
                                     void** dropped);
/* Removes the registration: 1 with its loaded library (or null) in
 * *dropped, 0 when there is none. */
QVSYS_API int qvsys_typelib_unregister(const void* libid16, uint16_t major, uint16_t minor, void** dropped);
typedef void (*qvsys_typelib_visitor)(void* context, const wchar_t* path, uint16_t minor, void* library);
/* Calls `take` (under the lock) with the registration of that LIBID and
 * major version whose minor version is the highest at least `minor`: its
 * path, minor version and loaded library (null until loaded). 0 when none
 * is registered. */
QVSYS_API int qvsys_typelib_find(const void* libid16, uint16_t major, uint16_t minor, qvsys_typelib_visitor take,
                                 void* context);
/* Records `library` as the loaded library of the registration {libid,
 * major, minor} while it still names `path` and has none: 1 when recorded
 * (the registry keeps that reference), else 0. */
QVSYS_API int qvsys_typelib_set_loaded(const void* libid16, uint16_t major, uint16_t minor, const wchar_t* path,
                                       void* library);
QVSYS_API size_t qvsys_typelib_count(void);

/* ---- graphics: window surfaces and each thread's current OpenGL context ---- */
/* Sets the surface record of a window (an opaque pointer owned by the
 * module that made it; null removes it) and answers the one it replaces. */
QVSYS_API void* qvsys_gfx_exchange_surface(void* hwnd, void* surface);
/* The window's surface record; null hwnd: the screen window's. */
QVSYS_API void* qvsys_gfx_surface(void* hwnd);
/* The window that stands for the screen (null: none). */
QVSYS_API void qvsys_gfx_set_screen(void* hwnd);
/* The thread's current rendering context and its device context (both
 * null: none current). */
QVSYS_API void qvsys_gfx_set_current(uint32_t thread, void* context, void* dc);
QVSYS_API void qvsys_gfx_current(uint32_t thread, void** context, void** dc);
/* Retired handle records, by kind (the record type's name): a module gives
 * its retired records here and takes them back for new handles, so they
 * stay the process's, and are reused, when the module that made them is
 * unloaded. Take answers null when none of the kind waits. */
QVSYS_API void qvsys_gfx_pool_give(const char* kind, void* record);
QVSYS_API void* qvsys_gfx_pool_take(const char* kind);

#endif /* QV_PLATFORM_SYSTEM_QVSYSTEM_H */

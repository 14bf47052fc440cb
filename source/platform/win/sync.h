// Threads, events, mutexes and critical sections with the Windows calls'
// shapes and codes. Handles are closed with CloseHandle; a closed or unknown
// handle gives FALSE / WAIT_FAILED with ERROR_INVALID_HANDLE. Names given
// to events and mutexes are shared within this module only.
#pragma once

#include "platform/win/clock.h"
#include "platform/win/wintypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* argument);

// A recursive lock. InitializeCriticalSection before use, Delete after.
struct CRITICAL_SECTION {
  void* lock;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// With a name already in use, the existing event is returned and
// GetLastError says ERROR_ALREADY_EXISTS.
HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexW(void* security, BOOL initial_owner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);  // FALSE (ERROR_NOT_OWNER) unless owned by the caller

// The routine runs on a new thread; an exception that escapes it is
// caught, reported on stderr and ends the thread with exit code
// 0xFFFFFFFF. CREATE_SUSPENDED holds it until ResumeThread.
HANDLE CreateThread(void* security, size_t stack_size, LPTHREAD_START_ROUTINE routine,
                    void* argument, DWORD flags, DWORD* thread_id);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);  // STILL_ACTIVE while running
DWORD GetCurrentThreadId();

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// WAIT_OBJECT_0 + index of the first ready object (wait_all FALSE), or
// WAIT_OBJECT_0 when all were ready at once (wait_all TRUE).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL wait_all,
                             DWORD milliseconds);
BOOL CloseHandle(HANDLE object);

// Duplicating handles within this process: the pseudo-handle of the
// current process, and a second handle of the same object (both must be
// closed; the object lives while either is open). Only the current process
// is known: another process handle gives FALSE with ERROR_INVALID_HANDLE.
inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;
HANDLE GetCurrentProcess();
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);

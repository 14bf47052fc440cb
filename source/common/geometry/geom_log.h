// The log channel of the geometry tools. Their messages are lines of the
// solver log (slv_printf); tests bind a sink here to read them.
#pragma once

#include <cstdarg>

using geom_log_sink = void (*)(const char* text);

// Binds the sink that receives every formatted message; null restores the
// solver log.
void geom_set_log_sink(geom_log_sink sink);

// printf-style message to the bound sink.
void geom_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Consistency reports: they log and the caller goes on.
// "ERROR! Assertion failed. %s File:%s(%d)\n" or, without a message,
// "ERROR! Assertion failed in %s(%d)\n"; returns the condition.
int geom_report_assertion(int condition, const char* file, int line, const char* message);

// Milliseconds of a monotonic clock, for the "(%.3f s)" timings of the log.
long long geom_clock_ms();

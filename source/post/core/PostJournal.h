// The module's diagnostic journal: printf-style lines appended to
// "global_qvpost.txt" in the folder named by the environment variable
// QVPOSTJOURNAL. Nothing happens when the variable is unset or the file
// cannot be opened. A message is formatted into 1024 characters; a longer
// one is cut to 1023 characters and ends with a newline.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kPostJournalBuffer = 1024;

void PostJournal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text PostJournal writes for an already formatted message (the cut).
std::string PostJournalText(const std::string& message);

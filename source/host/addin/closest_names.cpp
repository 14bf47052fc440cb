// Names nearest a misspelt one, for messages that offer what was meant.
#include "host/addin/closest_names.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qvhost {

namespace {

std::string Lower(const std::string& text) {
  std::string out = text;
  // The cast to unsigned char is needed: std::tolower is undefined for the negative values that
  // bytes above 127 can take in a plain char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Levenshtein distance kept in one row: after pass i, row[j] is the cost of turning the first i
// characters of a into the first j of b, and `diagonal` saves the previous pass's row[j - 1]
// before it is overwritten.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> ClosestNames(const std::string& name, const std::vector<std::string>& candidates,
                                      size_t count) {
  const std::string given = Lower(name);
  std::vector<std::pair<size_t, size_t>> scored;  // distance, candidate index
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string candidate = Lower(candidates[i]);
    size_t distance = EditDistance(given, candidate);
    // "presure" is near "Total Pressure": one word of it, nearly.
    for (size_t from = 0, space = 0; space != std::string::npos && candidate.find(' ') != std::string::npos;
         from = space + 1) {
      // For "presure" the word "pressure" costs 1 + 1 = 2, where the whole "total pressure" costs
      // 7. At the last word `space` is npos, and substr stops at the end of the text.
      space = candidate.find(' ', from);
      distance = std::min(distance, 1 + EditDistance(given, candidate.substr(from, space - from)));
    }
    // "temp" is near "Temperature" though many letters are missing.
    if (given.size() >= 3 && candidate.find(given) != std::string::npos) distance = std::min<size_t>(distance, 2);
    scored.push_back({distance, i});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [distance, i] : scored) {
    if (out.size() >= count) break;
    // Duplicates are dropped by exact spelling, so names that differ in case both stay.
    if (std::find(out.begin(), out.end(), candidates[i]) == out.end()) out.push_back(candidates[i]);
  }
  return out;
}

}  // namespace qvhost

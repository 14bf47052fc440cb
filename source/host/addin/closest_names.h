// Names nearest a misspelt one: a parameter, a substance or a material
// that the user typed, for messages that offer what was meant.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvhost {

// Up to `count` of the candidates nearest the name (case-insensitive
// edit distance; one word of a candidate or a candidate holding the name
// counts as near), nearest first, equals in the candidates' order, each
// once.
std::vector<std::string> ClosestNames(const std::string& name, const std::vector<std::string>& candidates,
                                      size_t count = 3);

}  // namespace qvhost

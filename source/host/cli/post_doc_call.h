// The `Doc METHOD [ARG ...]` line of `tevlor post`: a method of the active
// post document called through its IDispatch by name. The document's
// dispatch table tells each method's parameter kinds in order; the line's
// words become the in-arguments, the out-arguments are passed by
// reference and reported by name ("value" when there is one).
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "platform/com/dispatch.h"

namespace tevlor::post {

struct SDocCall {
  enum class EFailure { kNone, kUsage };  // kUsage: unknown method, wrong arguments
  EFailure failure = EFailure::kNone;
  std::string reason;  // with kUsage: names the line and the word
  HRESULT result = S_OK;
  Json out = Json::object();
};

// Calls `method` of `doc` with the words of `line`.
// An object argument is named by a word (a feature's key): `object` gives
// the object (one reference), or null when the word names none.
using ObjectOfWord = std::function<IUnknown*(const std::string& word)>;
SDocCall CallDocMethod(IDispatch* doc, const SLine& line, const ObjectOfWord& object = {});

// A VARIANT result as JSON: numbers, texts, 0/1 for booleans, 1 for an
// interface and null for anything else (or a value that is not finite).
Json VariantJson(const VARIANT& v);

}  // namespace tevlor::post

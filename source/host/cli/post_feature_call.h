// The `Feature call FEAT METHOD [ARG ...]` line of `tevlor post`: a method
// of a stored post feature called by name through the feature's IDispatch,
// as an automation client calls it (GetIDsOfNames, then Invoke). The type
// information does not tell the parameter kinds, so each word goes as a
// whole number, a number or a text, and a word the method refuses as a
// number goes again as its text. A method's last out-argument comes back
// as the call's result value.
#pragma once

#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"
#include "platform/com/dispatch.h"

namespace tevlor::post {

struct SFeatureCall {
  HRESULT result = S_OK;  // GetIDsOfNames' or Invoke's answer
  Json out = Json::object();
};

// Calls the method named by line.args[1] with the words after it.
SFeatureCall CallFeatureMethod(IDispatch* feature, const SLine& line);
// True when the object's dispatch knows the method's name.
bool NamesMethod(IDispatch* object, const std::string& method);

}  // namespace tevlor::post

// tevlor post (see post.h).
#include "host/cli/post.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

namespace tevlor {

namespace {

// The options of later work, refused until it lands.
struct SLaterOption {
  const char* name;
  const char* what;
};
const SLaterOption kLaterOptions[] = {
    {"--results", "loading results into the post-processor"},
    {"--save", "storing the post document"},
    {"--view", "drawing the views"},
    {"--orient", "drawing the views"},
    {"--export", "exporting the composed frame"},
};

int RefuseLaterOptions(const SVerb& verb, const SArgs& args) {
  for (const SLaterOption& o : kLaterOptions)
    if (args.Has(o.name))
      return UsageError(verb, std::string(o.name) + " is not available yet: " + o.what +
                                  " comes with a later part of the post-processor");
  return kExitDone;
}

}  // namespace

int PostVerb(const SVerb& verb, const SArgs& args) {
  if (const int refused = RefuseLaterOptions(verb, args)) return refused;
  std::vector<std::string> lines = args.options.count("--do") ? args.options.at("--do") : std::vector<std::string>{};
  if (args.Has("--script")) {
    std::string reason;
    if (!post::ReadScriptFile(args.Value("--script"), &lines, &reason)) return UsageError(verb, reason);
  }
  std::fprintf(stderr, "tevlor post: the post-processor cannot be started in this build\n");
  return kExitFailed;
}

}  // namespace tevlor

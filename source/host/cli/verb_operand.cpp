/*
 * Lets a file and a project folder stand in for each other as a verb's operand. ResolveOperand
 * compares what the path is on disk with what the verb takes and passes a mismatch to FolderOfFile
 * or FileOfFolder. Both rewrite `args` in place, and only after their last refusal, so a refused
 * operand stays as the user gave it.
 */
#include "host/cli/verb_operand.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/addin/project_file.h"

namespace tevlor {

namespace fs = std::filesystem;

namespace {

bool TakesFolder(const SVerb& verb, const SArgs& args) {
  // The preview picture is drawn from the project, not from a file.
  return std::strcmp(verb.operand, "PROJECT_FOLDER") == 0 ||
         (std::strcmp(verb.name, "picture") == 0 && args.Has("--preview"));
}

// A results file given where a project folder is expected: the file's
// folder when the project lies beside it.
int FolderOfFile(const SVerb& verb, SArgs* args) {
  const fs::path file(args->operand);
  // A bare name such as run.fld has no parent path; without the "." the operand would become an
  // empty string.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  if (!fs::is_regular_file(folder / qvhost::kProjectFileName, error)) {
    std::fprintf(stderr,
                 "tevlor %s: %s is a file and no project (%s) lies beside it; give a project folder, or a "
                 "results file in one\n",
                 verb.name, args->operand.c_str(), qvhost::kProjectFileName);
    return kExitUsage;
  }
  if (std::strcmp(verb.name, "integrate") == 0) {
    if (args->Has("--results")) {
      std::fprintf(stderr, "tevlor integrate: the results file is given twice: %s and --results %s\n",
                   args->operand.c_str(), args->Value("--results").c_str());
      return kExitUsage;
    }
    // The file must move to --results here, before the operand that names it is overwritten with
    // the folder.
    args->options["--results"] = {args->operand};
  }
  args->operand = folder.string();
  return kExitDone;
}

// A project folder given where a results file is expected: its newest
// results file.
int FileOfFolder(const SVerb& verb, SArgs* args) {
  const std::string newest = NewestResults(args->operand);
  if (newest.empty()) {
    std::fprintf(stderr,
                 "tevlor %s: %s is a folder and holds no results file (.fld); give a results file, or a project "
                 "folder after a run\n",
                 verb.name, args->operand.c_str());
    return kExitUsage;
  }
  // NewestResults returns a path that already contains the folder, so only its file name is joined
  // to the operand.
  args->operand = (fs::path(args->operand) / fs::path(newest).filename()).string();
  return kExitDone;
}

}  // namespace

std::string NewestResults(const std::string& folder) {
  std::error_code error;
  fs::path best;
  fs::file_time_type newest{};
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != ".fld") continue;
    const auto time = entry.last_write_time(error);
    // The first file is taken whatever its time, since a file's time may lie before the clock's
    // epoch held in `newest`. On equal times the one met first stays.
    if (best.empty() || time > newest) best = entry.path(), newest = time;
  }
  return best.string();
}

int ResolveOperand(const SVerb& verb, SArgs* args) {
  std::error_code error;
  // A path that does not exist is neither a regular file nor a directory, so it passes through
  // unchanged.
  const fs::file_status status = fs::status(args->operand, error);
  const bool folder = TakesFolder(verb, *args);
  if (folder && fs::is_regular_file(status)) return FolderOfFile(verb, args);
  if (!folder && fs::is_directory(status)) return FileOfFolder(verb, args);
  return kExitDone;
}

}  // namespace tevlor

// Fuzz target of the project file reader: any text is either a project or
// refused with a message naming the file and a field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/addin/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qvhost::SProjectFile project;
  std::string error;
  if (!qvhost::ParseProjectFile(text, "project.json", &project, &error) && error.rfind("project.json: ", 0) != 0)
    __builtin_trap();
  return 0;
}

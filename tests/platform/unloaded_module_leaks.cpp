// Linked into the platform tests, which load and unload private copies of
// a deliverable-shaped library. Every copy carries the common runtime,
// whose block pools of the results reader are made at library start and
// never destroyed (on purpose: other static objects may still release
// into them at exit). A copy that is unloaded takes the only pointers to
// them along, so the leak checker of the sanitizer builds would report
// each unload. It is told to pass over blocks allocated while a library
// starts; blocks allocated later keep their own frames and are reported.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:call_init\n";
}

// A tiny library for the temporary-copy tests: a counter in module state.
extern "C" __attribute__((visibility("default"))) int geomprobe_next() {
  static int counter = 0;
  return ++counter;
}

// Linked into every program and test of the host (not into the qvhost
// library, whose archive members are only taken when referenced).
// The kernel's STEP and document layers register their parameters and
// drivers once per process and never free them, and its boolean, healing,
// meshing and math layers keep per-process caches the same way (the
// fluid region of an internal problem is cut with them). The kernel is built without
// frame pointers, so the sanitizer's stacks of these blocks end in the
// kernel's allocator: the leak checker of the sanitizer builds is told to
// pass over blocks whose stacks end there. Blocks that this host allocates
// itself keep their own frames and are still reported. The off-screen
// OpenGL library keeps the framebuffers of the buffers it is handed, and
// its code generator its code, until the process ends in the same way.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\n"
         "leak:libTKXSBase.so\n"
         "leak:libTKSTEP.so\n"
         "leak:libTKVCAF.so\n"
         "leak:libTKBO.so\n"
         "leak:libTKShHealing.so\n"
         "leak:libTKMesh.so\n"
         "leak:libTKMath.so\n"
         "leak:libTKGeomBase.so\n"
         "leak:libOSMesa.so\n"
         "leak:libLLVM\n"
         "leak:libglapi.so\n";
}

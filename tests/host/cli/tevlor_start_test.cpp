// What `tevlor` loads at start: the drawing libraries (off-screen OpenGL,
// GLU) and the modelling kernel's VRML writer are opened only when a verb
// draws or writes a VRML copy, so no verb pays for them at start.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

TEST(TevlorStart, TheProgramNamesNeitherTheDrawingNorTheVrmlLibraries) {
  const hosttest::SRun run = hosttest::run_program({"/usr/bin/readelf", "-d", std::string(QV_TEST_BIN_DIR) + "/tevlor"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_NE(run.out.find("(NEEDED)"), std::string::npos);
  for (const char* library : {"libOSMesa", "libGLU", "libTKVRML", "libTKV3d", "libLLVM"})
    EXPECT_EQ(run.out.find(library), std::string::npos) << library << " is loaded by every verb";
}

}  // namespace

// The bundled channel's results through a load and a store of the run's
// results file: `tevlor run` calculates a few iterations, `tevlor probe`
// reads flow parameters and wall loads at points in the air, in the heated
// block, in the channel's wall and on the surfaces between them; the file
// read and written again by the results file's reader and writer, and that
// copy read and written once more, answer every value the same.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "host/run_program.h"
#include "results/run_tevlor.h"
#include "results/older_file_writer.h"
#include "results/results_file_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using resultstest::tevlor;

class ChannelRoundTrip : public resultstest::ResultsFileTest {
 protected:
  // One short calculation of the channel for the suite: its results hold
  // every value a longer one holds.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qv_channel_round_trip_XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples" / "channel", root_ / "channel");
    json project = json::parse(std::ifstream(root_ / "channel" / "project.json"));
    project["calculation"]["max_iterations"] = 2;
    std::ofstream(root_ / "channel" / "project.json") << project.dump(1);
    run_ = tevlor({"run", (root_ / "channel").string()});
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // The probe's text for the points and parameters; the file lies in the
  // project's folder, so that the model's walls are used for every copy.
  static hosttest::SRun probe(const fs::path& file) {
    std::vector<std::string> args = {"probe", file.string()};
    for (const char* at : {"0.02,0.02,0.02", "0.05,0.02,0.025", "0.05,0.02,0.011", "0.001,0.02,0.02",
                           "0.0975,0.037,0.003", "0.05,0.0119,0.011"}) {
      args.insert(args.end(), {"--at", at});
    }
    for (const char* param : {"Pressure", "Temperature", "Velocity", "X-velocity", "Density", "Fluid Temperature"})
      args.insert(args.end(), {"--param", param});
    return tevlor(args);
  }
  static hosttest::SRun probe_wall(const fs::path& file) {
    return tevlor({"probe", file.string(), "--at", "0.05,0.0119,0.011", "--wall"});
  }

  // Reads `from` and writes it to `to` in its own format, as a run of the
  // project holds the field between a load and a store; 1 when both went.
  // The reader keeps the run's settings (its project's: here the one that
  // wrote the file, blocks 102 and 7) and numbers the solid cells only when
  // the run conducts heat in solids; the run's steps give the faces their
  // wall types and flow values, which its reader leaves to them (blocks 316
  // and 315, read here in their place).
  static int resave(const fs::path& from, const fs::path& to) {
    const std::vector<unsigned char> bytes = resultstest::file_bytes(from.string());
    const auto blocks = resultstest::file_blocks(bytes);
    const resultstest::SFileBlock* a = resultstest::find_file_block(blocks, 102);
    const resultstest::SFileBlock* i = resultstest::find_file_block(blocks, 7);
    if (bytes.size() < 2 || a == nullptr || a->payload.size() != sizeof a_arr || i == nullptr ||
        i->payload.size() != sizeof I_arr) {
      return 0;
    }
    std::memcpy(a_arr, a->payload.data(), sizeof a_arr);
    std::memcpy(I_arr, i->payload.data(), sizeof I_arr);
    solid_conduction_flag = a_arr[117] != 0.0 ? 1 : 0;
    int16_t code = 0;
    std::memcpy(&code, bytes.data(), sizeof code);
    const int written = read_results_file(from.string()) == 1 && read_faces(from) &&
                        write_results_file(to.string(), (code - 1) / 2, 2 - code % 2) == 1;
    // The face flow values are the run's, which frees them with its data:
    // left here they would be written into the next file of the process.
    free_flow_u();
    b_io_2005_reset();
    return written;
  }
  static bool read_faces(const fs::path& from) {
    CFldFile file;
    if (!file.Open(from.string().c_str(), "rb")) return false;
    file.ReadFormatCode();
    const bool faces = ReadWallTypes(&file) == 1 && ReadFlowU(&file) == 1;
    file.Close();
    return faces;
  }

  static inline fs::path root_;
  static inline hosttest::SRun run_;
};

TEST_F(ChannelRoundTrip, ProbeReadsTheSameValuesAfterASaveAndLoad) {
  ASSERT_EQ(run_.code, 0) << run_.out << run_.err;
  const fs::path folder = root_ / "channel";
  const hosttest::SRun before = probe(folder / "channel.fld"), wall = probe_wall(folder / "channel.fld");
  // Every point has its media's values: the solid points have no flow (the
  // probe's exit code 1), the others have all.
  ASSERT_EQ(before.code, 1) << before.err;
  ASSERT_EQ(wall.code, 0) << wall.err;
  EXPECT_NE(before.out.find("0.02 0.02 0.02 101"), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("0.05 0.02 0.011 none 29"), std::string::npos) << before.out;

  // Each copy in a project folder of its own, where the results library
  // keeps no data derived from another file.
  fs::path from = folder / "channel.fld";
  for (const char* copy : {"once", "twice"}) {
    SCOPED_TRACE(copy);
    const fs::path to = root_ / copy / "channel.fld";
    fs::create_directory(root_ / copy);
    for (const char* file : {"project.json", "channel.step"}) fs::copy_file(folder / file, root_ / copy / file);
    ASSERT_EQ(resave(from, to), 1) << log();
    const hosttest::SRun after = probe(to);
    EXPECT_EQ(after.code, before.code) << after.err;
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(probe_wall(to).out, wall.out);
    from = to;
  }
}

}  // namespace

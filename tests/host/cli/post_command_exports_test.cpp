// The module's command and update exports driven as the host's menus
// drive them, on a solved copy of the pipe: the insert command is greyed
// out until results are loaded by the menu's load command (the load of a
// time step is greyed out on this steady project), the viewer item is
// always enabled, and a display toggle answers the other state after its
// command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

class PostCommandExports : public posttest::SolvedPipeSuite<PostCommandExports> {
 protected:
  static posttest::SPostRun Run(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "200x200"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
  static int Result(const posttest::SPostRun& post, size_t line) {
    return post.json["lines"][line]["result"].get<int>();
  }
};

TEST_F(PostCommandExports, TheInsertCommandIsEnabledOnceTheMenuLoadedTheResults) {
  const auto post = Run({"Expect on_CutPlot 0", "Expect On_LoadUnloadResults 1", "Expect On_LoadResults 0",
                         "OnLoadUnloadResults", "Expect on_CutPlot 1", "Expect On_LoadUnloadResults 3",
                         "Expect On_Glimpsa 1"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  EXPECT_EQ(post.json["results"]["loaded"], 1);
}

// The load of a time step needs a time-dependent project.
TEST_F(PostCommandExports, TheTimeStepLoadIsRefusedOnASteadyProject) {
  const auto post = Run({"OnLoadResults"});
  EXPECT_EQ(post.run.code, 1);
  EXPECT_NE(post.run.err.find("OnLoadResults: On_LoadResults answered 0"), std::string::npos) << post.run.err;
}

TEST_F(PostCommandExports, TheBoxToggleAnswersTheOtherStateAfterItsCommand) {
  const auto post =
      Run({"OnLoadUnloadResults", "On_BoxOnOff", "OnBoxOnOff", "On_BoxOnOff", "OnBoxOnOff", "On_BoxOnOff"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const int first = Result(post, 1);
  EXPECT_TRUE(first == 1 || first == 3) << first;
  EXPECT_EQ(Result(post, 3), 4 - first);
  EXPECT_EQ(Result(post, 5), first);
}

TEST_F(PostCommandExports, AGreyedOutCommandIsRefusedAndNamesItsUpdate) {
  const auto post = Run({"OnBoxOnOff"});  // no results loaded: disabled
  EXPECT_EQ(post.run.code, 1);
  EXPECT_NE(post.run.err.find("On_BoxOnOff answered 0"), std::string::npos) << post.run.err;
}

}  // namespace

// The channel example's solid block as the stand-in host triangulates it:
// the project opened on the host thread and the block's body and box, for
// tests that lay a box mesh around it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "host/cad/host_body.h"
#include "host/addin/qv_project.h"
#include "mesh/mesh_fixture.h"

namespace meshtest {

class ChannelBlockTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    std::string error;
    project_ = qv::ComPtr<qvhost::CQVProject>::attach(
        qvhost::CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/channel", nullptr, &error));
    ASSERT_TRUE(project_) << error;
    Terminal.Connect(project_.get());
    record_host_thread();
    const auto& model = project_->Model();
    const int32_t index = model->BodyIndexOfName(L"Block");
    ASSERT_GE(index, 0);
    block_ = qv::ComPtr<IHostBody>::attach(qvhost::CreateHostBody(model, index));
    ASSERT_EQ(block_->GetBox(box_), S_OK);
  }

  qv::ComPtr<qvhost::CQVProject> project_;
  qv::ComPtr<IHostBody> block_;
  double box_[6] = {};  // xmin, ymin, zmin, xmax, ymax, zmax of the block
};

}  // namespace meshtest

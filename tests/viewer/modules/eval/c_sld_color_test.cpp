// The uniform-colour classification: bands of cell ranges, the answer kept
// per cell, and the cells and objects it refuses.
#include "viewer/eval/c_sld_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "viewer/load/VisualizationParameter.h"

namespace {

class SolidColor : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = nCV_fluid;
    nCV_fluid = 5;
    p_ = new CVisualizationParameter;
    p_->m_location = 1;
    p_->m_values[0] = values_;
    p_->m_counts[0] = 5;
    // Ranges over [0, 10] in 5 bands of width 2.
    const double ranges[10] = {-3, 1.5, 3.1, 3.9, 2, 4.5, 11, 20, 0, std::nan("")};
    for (int i = 0; i < 10; ++i) ranges_[i] = ranges[i];
    p_->m_cvRanges = ranges_;
    p_->m_cvRangesLength = 10;
    for (int i = 0; i < 5; ++i) {
      cells_[i].number = i;
      cells_[i].id = i;
    }
  }
  void TearDown() override {
    p_->m_cvRanges = nullptr;
    p_->m_cvRangesLength = 0;
    p_->DropBuffers();
    p_->Release();
    nCV_fluid = saved_;
  }
  int32_t saved_ = 0;
  CVisualizationParameter* p_ = nullptr;
  double values_[5] = {};
  double ranges_[10] = {};
  CV cells_[5]{};
};

TEST_F(SolidColor, CellsWhoseRangeFitsOneBand) {
  CSolidColor colour(p_, 0.0, 10.0, 0.5, 5, 0);
  ASSERT_EQ(colour.failed, 0);
  EXPECT_EQ(colour.ClassifyCell(&cells_[0]), 0);   // below min into band 0
  EXPECT_EQ(colour.ClassifyCell(&cells_[1]), 1);   // inside band 1
  EXPECT_EQ(colour.ClassifyCell(&cells_[2]), -1);  // bands 1 and 2
  EXPECT_EQ(colour.ClassifyCell(&cells_[3]), 4);   // both above max
  EXPECT_EQ(colour.ClassifyCell(&cells_[4]), -1);  // an undefined extreme
  // The answer is kept: a changed range is not looked at again.
  ranges_[2] = 9.5;
  ranges_[3] = 9.6;
  EXPECT_EQ(colour.ClassifyCell(&cells_[1]), 1);
  EXPECT_EQ(colour.marker[2], 2);
}

TEST_F(SolidColor, CellsOutsideItsTableAndSwitchedOffObjects) {
  CSolidColor colour(p_, 0.0, 10.0, 0.5, 5, 0);
  CV stray{};
  stray.number = 7;  // beyond the fluid cells the table was made for
  EXPECT_EQ(colour.ClassifyCell(&stray), -1);
  stray.number = 1;
  stray.id = -1;
  EXPECT_EQ(colour.ClassifyCell(&stray), -1);
  EXPECT_EQ(colour.ClassifyFace(nullptr), -1);
  CSolidColor off(p_, 0.0, 0.0, 0.0, 5, 1);
  EXPECT_EQ(off.ClassifyCell(&cells_[2]), 0);
  EXPECT_EQ(off.ClassifyFace(nullptr), 0);
  p_->m_location = 5;
  CSolidColor faces(p_, 0.0, 10.0, 0.5, 5, 0);
  EXPECT_EQ(faces.failed, 1);
  EXPECT_EQ(faces.ClassifyCell(&cells_[1]), -1);
}

}  // namespace

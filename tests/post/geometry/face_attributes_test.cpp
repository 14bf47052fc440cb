// Reading and creating the attributes the plot references stand on, and
// the largest index in use, on a model of the stand-in host.
#include <gtest/gtest.h>

#include <array>
#include <cwchar>
#include <filesystem>
#include <string>

#include "platform/win/prompt.h"

#include "post/geometry/standin_model_fixture.h"

namespace {

// Checks how a uuid and an index are written to model faces as attribute instances and read back,
// with kind 0 for references and kind 1 for markers. Create goes through the document, while
// GetAttributeUuid reads the face alone, so the tests can call it on faces fetched anew after
// Reopen. FlowBoundaryMarkers builds on the same fixture: it swaps the box for the channel model,
// runs the marking twice and takes the counts from the logged summary message.
class FaceAttributes : public qvtest::StandInModel {
 protected:
  int Create(int32_t face, const std::wstring& uuid, double index, int kind = 0) {
    return doc_->CreateReferenceAttribute(Face(face), uuid, index, kind);
  }
};

TEST_F(FaceAttributes, AnEntityWithoutAnInstanceLeavesUuidAndIndexAsTheyWere) {
  std::wstring uuid = L"kept";
  double index = 7.0;
  EXPECT_EQ(CComponent::GetAttributeUuid(Face(0), uuid, &index, 0), 0);
  EXPECT_EQ(uuid, L"kept");
  EXPECT_EQ(index, 7.0);
}

TEST_F(FaceAttributes, AnInstanceReadsBackAfterTheModelIsOpenedAgain) {
  ASSERT_EQ(Create(1, L"3f2a0c1e-1111-4222-8333-944455556666", 12.0), 1);
  // The updating state must be back at zero once creation returns, or the document would still
  // count as changing its own attributes.
  EXPECT_EQ(doc_->m_attributesUpdating, 0);
  Reopen();
  std::wstring uuid;
  double index = 0.0;
  ASSERT_EQ(CComponent::GetAttributeUuid(Face(1), uuid, &index, 0), 1);
  EXPECT_EQ(uuid, L"3f2a0c1e-1111-4222-8333-944455556666");
  EXPECT_EQ(index, 12.0);
  // The marker definition is another definition: the face has none of it.
  EXPECT_EQ(CComponent::GetAttributeUuid(Face(1), uuid, nullptr, 1), 0);
}

TEST_F(FaceAttributes, AUuidWithoutIndexIsReadButAnswersZero) {
  // An instance whose "Index" was never set.
  qv::ComPtr<IHostAttribute> instance;
  const qv::Bstr name(L"only-uuid"), u(L"Uuid");
  // The instance is made straight from definition 0 because Create would also write the index.
  ASSERT_EQ(theApp.attributeDefs[0]->CreateInstance(Face(2), static_cast<IHostModelDoc*>(host_), name.get(), 1, 1,
                                                    instance.out()),
            S_OK);
  qv::ComPtr<IHostAttributeParam> text;
  ASSERT_EQ(instance->GetParameter(u.get(), text.out()), S_OK);
  VARIANT_BOOL set = VARIANT_FALSE;
  text->SetText(name.get(), &set);
  std::wstring uuid;
  double index = -1.0;
  // A zero answer does not mean an untouched uuid: the text is already written when the missing
  // index makes the call fail.
  EXPECT_EQ(CComponent::GetAttributeUuid(Face(2), uuid, &index, 0), 0);
  EXPECT_EQ(uuid, L"only-uuid");
  EXPECT_EQ(CComponent::GetAttributeUuid(Face(2), uuid, nullptr, 0), 1) << "without asking for the index";
}

TEST_F(FaceAttributes, KindsOtherThanZeroAndOneDoNothing) {
  std::wstring uuid = L"x";
  EXPECT_EQ(CComponent::GetAttributeUuid(Face(0), uuid, nullptr, 2), 0);
  EXPECT_EQ(Create(0, L"some", 1.0, 3), 0);
  EXPECT_EQ(doc_->m_attributesUpdating, 0);
  EXPECT_TRUE(host_->entities().store()->instances().empty());
}

TEST_F(FaceAttributes, AMarkerIsRemovedByReadingItsKind) {
  ASSERT_EQ(Create(4, L"marker", 0.0, 1), 1);
  std::wstring uuid = L"x";
  // Reading kind 1 deletes the marker and reports that through the result alone, so a caller
  // cannot probe for a marker without losing it.
  EXPECT_NE(CComponent::GetAttributeUuid(Face(4), uuid, nullptr, 1), 0);
  EXPECT_EQ(uuid, L"x");
  EXPECT_EQ(CComponent::GetAttributeUuid(Face(4), uuid, nullptr, 1), 0) << "removed the first time";
}

TEST_F(FaceAttributes, TheLargestIndexOfTheModel) {
  EXPECT_EQ(doc_->GetMaxAttributeIndex(), 0.0);
  ASSERT_EQ(Create(0, L"a", 2.0), 1);
  ASSERT_EQ(Create(3, L"b", 5.0), 1);
  // Two faces share index 5, and the maximum stays 5 rather than counting instances.
  ASSERT_EQ(Create(5, L"c", 5.0), 1);
  ASSERT_EQ(Create(1, L"m", 9.0, 1), 1) << "a marker's index does not count";
  EXPECT_EQ(doc_->GetMaxAttributeIndex(), 5.0);
}

// The channel: the fluid region's boundary is the inner faces of the
// channel body and the block's faces, less the inlet's and outlet's faces.
class FlowBoundaryMarkers : public FaceAttributes {
 protected:
  void SetUp() override {
    FaceAttributes::SetUp();
    // The base SetUp must run first, since it provides the model folder. The box file goes before
    // Reopen, so that the channel is what gets opened.
    for (const char* file : {"channel.step", "project.json"})
      std::filesystem::copy_file(std::filesystem::path(QV_SOURCE_DIR) / "examples" / "channel" / file,
                                 model_.Path() / file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(model_.Path() / "box.brep");
    Reopen();
    qv::prompt_clear_log();
  }
  // The three counts of the summary message.
  std::array<int, 3> Summary() {
    // A missing or differently worded message leaves -1, which no real count can equal, so the
    // comparisons fail instead of passing on zeros.
    std::array<int, 3> counts{-1, -1, -1};
    const auto log = qv::prompt_log();
    if (log.empty()) return counts;
    std::swscanf(log.back().text.c_str(), L"Total faces processed: %d\nOld attributes removed: %d\nAttributes created: %d",
                 &counts[0], &counts[1], &counts[2]);
    return counts;
  }
};

TEST_F(FlowBoundaryMarkers, EveryFaceIsWalkedAndOnlyTheBoundaryIsMarked) {
  const int faces = static_cast<int>(host_->entities().model()->Faces().size());
  ASSERT_EQ(doc_->PrepareModelAttributes(), 1);
  const std::array<int, 3> first = Summary();
  EXPECT_EQ(first[0], faces);
  EXPECT_EQ(first[1], 0);
  EXPECT_GT(first[2], 0);
  EXPECT_LT(first[2], faces) << "the outer faces of the channel do not meet the fluid";
  ASSERT_EQ(doc_->PrepareModelAttributes(), 1);
  const std::array<int, 3> second = Summary();
  // The second run removes what the first created and creates as many again, so repeated runs do
  // not pile up markers.
  EXPECT_EQ(second[1], first[2]) << "every marker is renewed";
  EXPECT_EQ(second[2], first[2]);
  EXPECT_EQ(doc_->GetMaxAttributeIndex(), 0.0) << "markers are not references";
}

}  // namespace

// The module in the stand-in host: the menus of the first part document
// arrive when it becomes active, shutdown leaves no menu or toolbar behind,
// and a drawing is warned about and gets no menus.
#include <gtest/gtest.h>

#include "host/cad/host_app.h"
#include "post/core/post_app_fixture.h"

namespace post_test {
namespace {

using qv::host::HostApp;
using qv::host::MenuKind;

class StandInHostTest : public PostAppTest {
 protected:
  void SetUp() override {
    PostAppTest::SetUp();
    install_resources();
    app_ = HostApp::create();
  }
  void TearDown() override {
    ExitUserDLL3();
    app_->destroy();
    app_.reset();
    PostAppTest::TearDown();
  }
  size_t menus_of_type(LONG type) const {
    size_t n = 0;
    for (const auto& m : app_->menus()) n += m.document_type == type;
    return n;
  }
  qv::ComPtr<HostApp> app_;
};

TEST_F(StandInHostTest, WithoutADocumentOnlyToolbarsThenTheFirstPartBringsItsMenus) {
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  EXPECT_EQ(app_->toolbars().size(), 3u);
  EXPECT_TRUE(app_->menus().empty());
  app_->add_document(kHostDocPart, "/models/part.step", {"Default"});
  EXPECT_EQ(menus_of_type(kHostDocPart), 59u);
  EXPECT_EQ(theApp.menusAdded[0], 1);
}

TEST_F(StandInHostTest, TheAttributeDefinitionsAreRegisteredWithTheirParameters) {
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  const auto defs = app_->attribute_definitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].name, "pubCutPlotRefDef");
  EXPECT_EQ(defs[1].name, "ZenQV_CW");
  for (const auto& def : defs) {
    EXPECT_TRUE(def.registered);
    EXPECT_EQ(def.params.size(), 2u);
  }
}

TEST_F(StandInHostTest, ShutdownRemovesTheToolbarsAndTheRemovedMenus) {
  app_->add_document(kHostDocPart, "/models/part.step", {"Default"});
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  ASSERT_EQ(menus_of_type(kHostDocPart), 59u);
  ExitUserDLL3();
  EXPECT_TRUE(app_->toolbars().empty());
  // Only the three separators stay: they call nothing.
  size_t left = 0;
  for (const auto& m : app_->menus()) {
    if (m.document_type != kHostDocPart) continue;
    ++left;
    EXPECT_TRUE(m.callback.empty()) << m.path;
  }
  EXPECT_EQ(left, 3u);
}

TEST_F(StandInHostTest, ADrawingIsWarnedAboutAndGetsNoMenus) {
  app_->add_document(kHostDocDrawing, "/models/sheet.drw", {"Default"});
  ASSERT_EQ(InitUserDLL3(app_.get(), 5), 1);
  EXPECT_TRUE(app_->menus().empty());
  EXPECT_EQ(prompt_texts().size(), 1u);
}

}  // namespace
}  // namespace post_test

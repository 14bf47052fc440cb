// The saved blocking states of the host model document: push and pop
// against a host state that the test holds, and the interface slots that
// push state 2.
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;

class Host : public BlockingHost {
 public:
  int32_t state = 0;
  std::string calls;
  int32_t GetState() override { return state; }
  void SetState(int32_t s) override {
    state = s;
    calls += "set" + std::to_string(s) + " ";
  }
  void ResetState() override {
    state = 0;
    calls += "reset ";
  }
};

TEST_F(DocTest, PushSavesTheHostStateAndSetsTheNewOne) {
  struct Case {
    int32_t host;
    int32_t push;
    int result;
    std::size_t saved;
    int32_t after;
    const char* calls;
  } cases[] = {
      {0, 0, 0, 0, 0, ""},            // state 0 changes nothing
      {2, 2, 1, 1, 2, ""},            // the current state is saved, the host untouched
      {1, 2, 1, 1, 1, ""},            // the host's own state 1 wins
      {0, 2, 1, 1, 2, "set2 "},
      {4, 2, 1, 1, 2, "set2 "},       // 4 is not reset
      {3, 2, 1, 1, 2, "reset set2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host * 10 + c.push);
    CDoc* doc = MakeDoc();
    Host host;
    host.state = c.host;
    doc->SetBlockingHost(&host);
    EXPECT_EQ(doc->GetBlockingStates().Push(c.push), c.result);
    EXPECT_EQ(doc->GetBlockingStates().GetCount(), c.saved);
    EXPECT_EQ(host.state, c.after);
    EXPECT_EQ(host.calls, c.calls);
    while (doc->GetBlockingStates().GetCount() != 0) doc->GetBlockingStates().Pop();
    doc->Release();
  }
}

TEST_F(DocTest, PopRestoresWhatTheMatchingPushSaved) {
  CDoc* doc = MakeDoc();
  Host host;
  doc->SetBlockingHost(&host);
  CBlockingStateStack& stack = doc->GetBlockingStates();
  EXPECT_EQ(stack.Pop(), 0);  // nothing saved
  host.state = 3;
  stack.Push(2);
  stack.Push(5);
  host.calls.clear();
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(host.state, 2);
  EXPECT_EQ(host.calls, "reset set2 ");
  host.calls.clear();
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(host.state, 3);
  // A saved 0 is not set again.
  host.state = 0;
  stack.Push(2);
  host.calls.clear();
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(host.calls, "reset ");
  EXPECT_EQ(host.state, 0);
  doc->Release();
}

TEST_F(DocTest, WithoutAHostModelDocumentThereIsNothingToBlock) {
  CDoc* doc = MakeDoc();  // no record, so no host document
  EXPECT_EQ(doc->GetBlockingStates().Push(2), 0);
  EXPECT_EQ(doc->BeginBlocking(), S_OK);
  EXPECT_EQ(doc->EndBlocking(), S_OK);
  doc->Release();
}

TEST_F(DocTest, BeginAndEndBlockingPushAndPopStateTwo) {
  CDoc* doc = MakeDoc();
  Host host;
  doc->SetBlockingHost(&host);
  EXPECT_EQ(doc->BeginBlocking(), S_OK);
  EXPECT_EQ(host.state, 2);
  EXPECT_EQ(doc->EndBlocking(), S_OK);
  EXPECT_EQ(host.state, 0);
  // A push left open is popped when the document goes.
  doc->BeginBlocking();
  doc->Release();
  EXPECT_EQ(host.state, 0);
}

}  // namespace

// RunCommand: each command id reaches its method with the kind and a fresh
// copy of the identifier; `handled` follows the callee's answer for the
// status commands, stays 1 for the others, and is 0 for the ids the tree
// performs itself and every id outside the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/document/scripted_doc.h"

namespace {

struct SCase {
  LONG command;
  LONG kind;
  const char* failing;   // the action that answers E_FAIL, or null
  VARIANT_BOOL handled;
  const char* call;      // the note of the call made, "" for none
};

const SCase kCases[] = {
    {1068, 0, nullptr, 0, ""},
    {1168, 0, nullptr, 0, ""},
    {1069, 0, nullptr, 1, "UnloadResults 0"},
    {1069, 3, "UnloadResults", 1, "UnloadResults 0"},   // not a status command
    {1102, 0, nullptr, 1, "OnShowFeature 0 {cut-1}"},
    {1102, 0, "OnShowFeature", 0, "OnShowFeature 0 {cut-1}"},
    {1106, 0, nullptr, 0, ""},                           // the tree deletes all itself
    {1055, 0, nullptr, 0, ""},
    {1024, 0, nullptr, 0, ""},
    {1111, 0, nullptr, 0, ""},
    {1087, 14, nullptr, 1, "InsertFeature 14"},
    {1100, 14, "InsertFeature", 0, "InsertFeature 14"},
    {1101, 1, nullptr, 1, "OnEditFeature 1 {cut-1}"},
    {1103, 9, nullptr, 1, "OnHideFeature 9 {cut-1}"},
    {1104, 0, "OnClearFeature", 0, "OnClearFeature 0 {cut-1}"},
    {1105, 0, nullptr, 1, "OnCopyFeature 0 {cut-1}"},
    {1107, 4, nullptr, 1, "OnShowAllFeatures 4"},
    {1108, 0, nullptr, 1, "OnHideAllFeatures 0"},
    {1109, 13, nullptr, 1, "OnClearAllFeatures 13"},
    {1098, 0, "ShowExportDialog", 0, "ShowExportDialog 0 {cut-1}"},
    {1099, 15, nullptr, 1, "OnRunFeature 15 {cut-1}"},
    {1110, 8, nullptr, 1, "OnActivateFeature 8 {cut-1}"},
    {1167, 1, nullptr, 1, "OnAnimateFeature 1 {cut-1}"},
    // The command exports act on the host's active post document (none
    // here): the command cannot run, yet it counts as handled.
    {1088, 3, nullptr, 1, ""},
    {1123, 0, nullptr, 1, ""},
    {-1, 0, nullptr, 0, ""},
};

class RunCommand : public qvtest::ScriptedDocTest {};

TEST_F(RunCommand, EachIdReachesItsMethodAndHandledFollowsTheTable) {
  for (const SCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << " kind " << c.kind);
    doc->calls.clear();
    doc->results.clear();
    if (c.failing != nullptr) doc->results[c.failing] = E_FAIL;
    BSTR key = SysAllocString(u"{cut-1}");
    VARIANT_BOOL handled = 7;
    EXPECT_EQ(doc->RunCommand(c.command, c.kind, key, &handled), S_OK);
    // The dispatcher copies the identifier: the caller's text is intact
    // and the caller frees it.
    EXPECT_EQ(qv::bstr_to_wstring(key), L"{cut-1}");
    SysFreeString(key);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(doc->Last(), c.call);
    EXPECT_LE(doc->calls.size(), 1u);
  }
}

TEST_F(RunCommand, TheParticleStudyEditorWithoutAnActiveStudyDoesNothingAndAnswersSOk) {
  BSTR key = SysAllocString(u"{study}");
  VARIANT_BOOL handled = 0;
  EXPECT_EQ(doc->RunCommand(1114, 8, key, &handled), S_OK);
  SysFreeString(key);
  EXPECT_EQ(handled, 1);
}

TEST_F(RunCommand, TheTreesOwnCommandsWithAnEmptyIdentifierDoNothing) {
  for (LONG command : {1024, 1055, 1106, 1111}) {
    SCOPED_TRACE(command);
    VARIANT_BOOL handled = 1;
    EXPECT_EQ(doc->RunCommand(command, 0, nullptr, &handled), S_OK);
    EXPECT_EQ(handled, 0);
  }
  EXPECT_TRUE(doc->calls.empty());
}

TEST_F(RunCommand, ANullHandledPointerRunsNothing) {
  BSTR key = SysAllocString(u"{cut-1}");
  EXPECT_EQ(doc->RunCommand(1102, 0, key, nullptr), E_POINTER);
  SysFreeString(key);
  EXPECT_TRUE(doc->calls.empty());
}

}  // namespace

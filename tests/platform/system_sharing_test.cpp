// Process-wide system state: two private copies of a library and the
// program share one message queue, clipboard, prompt record and class
// registry, while each keeps its own resource handle.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/framework/resources.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/timers.h"
#include "platform/win/binfolder.h"
#include "platform/win/dynlib.h"
#include "platform/win/environment.h"
#include "platform/win/prompt.h"
#include "platform/win/sync.h"
#include "settings_fixture.h"

namespace {

// {9C4A2E71-5B08-4F3D-A6E2-71B3D05C8E19}
constexpr CLSID kProbeClass = {0x9C4A2E71, 0x5B08, 0x4F3D, {0xA6, 0xE2, 0x71, 0xB3, 0xD0, 0x5C, 0x8E, 0x19}};

// Finds an export of one loaded copy by name and casts it to the signature the caller names. The
// cast checks nothing, so F must match the export exactly. EXPECT_NE does not stop the test; it
// only puts the missing name in the report before the pointer is returned.
template <class F>
F bind(HMODULE module, const char* name) {
  auto f = reinterpret_cast<F>(GetProcAddress(module, name));
  EXPECT_NE(f, nullptr) << name;
  return f;
}

// Loads the same library twice as private copies, a_ and b_, so that a test can act through one
// copy and look at the result through the other or from the program itself.
class SystemSharingTest : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    // Read before the folder is set, so that TearDown puts back the value from before the test. An
    // empty optional stands for a variable that was not set.
    saved_ = qv::get_env(L"TEVLOR_BIN_DIR");
    ASSERT_TRUE(qv::set_bin_folder(QV_PROBE_BIN_DIR));
    a_ = qv::load_private_copy(L"qvprobe");
    b_ = qv::load_private_copy(L"qvprobe");
    ASSERT_NE(a_, nullptr) << qv::last_load_error();
    ASSERT_NE(b_, nullptr) << qv::last_load_error();
    // The queue outlives a single test, so leftover messages would upset the counts and the order
    // checked below.
    qv::ui::clear_queue();
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, so either handle may still be null
    // here.
    if (a_) FreeLibrary(a_);
    if (b_) FreeLibrary(b_);
    qv::ui::clear_queue();
    qv::set_env(L"TEVLOR_BIN_DIR", saved_);
    SettingsFolderTest::TearDown();
  }
  HMODULE a_ = nullptr;
  HMODULE b_ = nullptr;
  std::optional<std::wstring> saved_;
};

TEST_F(SystemSharingTest, OneMessageQueueAndOneSetOfTimers) {
  using PostFn = BOOL (*)(DWORD, UINT, WPARAM);
  using TakeFn = intptr_t (*)();
  using CountFn = size_t (*)();
  // All three senders post to this one thread, which is also the thread that takes the messages.
  const DWORD here = GetCurrentThreadId();
  ASSERT_TRUE(bind<PostFn>(a_, "probe_post_thread_message")(here, WM_USER, 11));
  ASSERT_TRUE(bind<PostFn>(b_, "probe_post_thread_message")(here, WM_USER, 22));
  PostThreadMessageW(here, WM_USER, 33, 0);
  // One message each from a, from b and from the program, counted together.
  EXPECT_EQ(qv::ui::queued_messages(), 3u);
  EXPECT_EQ(bind<TakeFn>(b_, "probe_take_message")(), 11);  // a's message, taken in b
  // Messages leave in posting order whoever takes them: 11 through b, 22 here, 33 through a, and
  // then -1 because the queue is empty.
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 22u);
  EXPECT_EQ(bind<TakeFn>(a_, "probe_take_message")(), 33);
  EXPECT_EQ(bind<TakeFn>(a_, "probe_take_message")(), -1);

  // With no window the system picks the timer's id, so the returned value is the one KillTimer
  // needs.
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  EXPECT_EQ(bind<CountFn>(a_, "probe_timer_count")(), 1u);
  KillTimer(nullptr, timer);
  EXPECT_EQ(bind<CountFn>(b_, "probe_timer_count")(), 0u);
}

TEST_F(SystemSharingTest, OneClipboardAndOnePromptRecord) {
  using SetFn = void (*)(const wchar_t*);
  using BoxFn = int (*)(const wchar_t*);
  bind<SetFn>(a_, "probe_set_clipboard")(L"pasted 4.5");
  EXPECT_EQ(qv::ui::clipboard_text(), std::wstring(L"pasted 4.5"));
  qv::ui::clear_clipboard();

  qv::prompt_clear_log();
  // One answer is scripted but two boxes follow: b's box uses up IDNO, and a's box falls back to
  // IDYES.
  qv::prompt_script_answer(IDNO);
  EXPECT_EQ(bind<BoxFn>(b_, "probe_message_box")(L"Delete the copy?"), IDNO);  // the program's script
  EXPECT_EQ(bind<BoxFn>(a_, "probe_message_box")(L"Again?"), IDYES);          // used up: the default
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, L"Delete the copy?");
  EXPECT_TRUE(log[0].scripted);
  EXPECT_EQ(log[1].caption, L"probe");
  EXPECT_FALSE(log[1].scripted);
  qv::prompt_clear_log();
}

TEST_F(SystemSharingTest, ADialogScriptOfTheProgramIsTakenByTheDialogOfACopy) {
  using DialogFn = int (*)();
  // Two scripts wait for dialog 7100 and each dialog shown takes one, so the count goes from 2 to
  // 1 to 0, whichever copy shows it.
  qv::ui::ScriptDialog(7100, {qv::ui::SDialogStep::Cancel()});
  qv::ui::ScriptDialog(7100, {qv::ui::SDialogStep::Cancel()});
  EXPECT_EQ(bind<DialogFn>(b_, "probe_modal_dialog")(), IDCANCEL);
  EXPECT_EQ(qv::ui::ScriptedDialogCount(7100), 1u);
  EXPECT_EQ(bind<DialogFn>(a_, "probe_modal_dialog")(), IDCANCEL);
  EXPECT_EQ(qv::ui::ScriptedDialogCount(7100), 0u);
}

TEST_F(SystemSharingTest, OneClassRegistry) {
  using RegisterFn = HRESULT (*)(const CLSID*, DWORD*);
  using CreateFn = HRESULT (*)(const CLSID*);
  using RevokeFn = HRESULT (*)(DWORD);
  using MadeFn = int (*)();
  CoInitialize(nullptr);
  DWORD cookie = 0;
  ASSERT_EQ(bind<RegisterFn>(a_, "probe_register_class")(&kProbeClass, &cookie), S_OK);
  EXPECT_EQ(bind<CreateFn>(b_, "probe_create_class")(&kProbeClass), S_OK);
  IUnknown* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  object->Release();
  // The counter belongs to each copy. Both objects, the one asked for by b and the one asked for
  // by the program, add to a's counter.
  EXPECT_EQ(bind<MadeFn>(a_, "probe_objects_made")(), 2);  // both made by a's factory
  EXPECT_EQ(bind<MadeFn>(b_, "probe_objects_made")(), 0);
  // The cookie alone identifies the registration, so b can end what a began. Afterwards even a no
  // longer finds the class.
  EXPECT_EQ(bind<RevokeFn>(b_, "probe_revoke_class")(cookie), S_OK);  // revoked from another copy
  EXPECT_EQ(bind<CreateFn>(a_, "probe_create_class")(&kProbeClass), REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST_F(SystemSharingTest, EachModuleKeepsItsOwnResourceHandle) {
  using HandleFn = HINSTANCE (*)();
  const HINSTANCE own_a = bind<HandleFn>(a_, "probe_instance_handle")();
  const HINSTANCE own_b = bind<HandleFn>(b_, "probe_instance_handle")();
  EXPECT_NE(own_a, own_b);
  EXPECT_NE(own_a, AfxGetInstanceHandle());
  const HINSTANCE saved = AfxGetResourceHandle();
  HINSTANCE library = qv::resource_library_from_table(std::make_unique<StringTable>());
  AfxSetResourceHandle(library);
  // The program has just switched its own resource handle, yet each copy still answers with its
  // own instance handle.
  EXPECT_EQ(bind<HandleFn>(a_, "probe_resource_handle")(), own_a);
  EXPECT_EQ(bind<HandleFn>(b_, "probe_resource_handle")(), own_b);
  // The old handle goes back before the library is freed, so the program's current handle never
  // names a freed library.
  AfxSetResourceHandle(saved);
  qv::FreeResourceLibrary(library);
}

}  // namespace

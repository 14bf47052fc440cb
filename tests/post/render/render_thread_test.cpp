// The render thread: lists compiled on it (or, when sharing is refused, on
// the calling thread) draw in the view's context; failed compiles leave no
// list and no map entry; the thread is reused, stopped and deleted, and a
// thread that cannot start its context does not hold a request up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/framework/collections.h"
#include "platform/gfx/gfx.h"
#include "platform/win/clock.h"
#include "post/render/CGLRenderThread.h"
#include "post/render/ModelView.h"

namespace {

struct SDisplayRecord {
  // Zero marks a record whose list is still to be compiled, so a request for its name runs the
  // callback; a nonzero value such as 77 is kept and the callback is not run.
  int32_t list = 0;
  int32_t other[6] = {};
};
using CListMap = CMap<std::wstring, SDisplayRecord>;

LRESULT quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Allows each channel a difference of up to 2 either way, so a red of 253 passes for 255 and 252
// does not. The channels are compared as int, so the subtraction cannot wrap below zero.
bool Near(COLORREF got, COLORREF want) {
  const auto close = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
  return close(GetRValue(got), GetRValue(want)) && close(GetGValue(got), GetGValue(want)) &&
         close(GetBValue(got), GetBValue(want));
}

// No matrix is set when the list is called, so the corners are in clip coordinates. On the 40 by
// 30 surface the quad covers x from 10 to 30 and y from 7.5 to 22.5: the pixel (20, 15) lies
// inside it and (0, 0) outside.
int32_t DrawRedQuad(std::wstring, CModelView*) {
  glColor3f(1.0f, 0.0f, 0.0f);
  glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  return 1;
}

// A host view: a window surface with the view's context current on the
// test's thread.
class RenderThread : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window = CreateMessageWindow(quiet, nullptr);
    m_dc = CreateWindowSurface(m_window, 40, 30);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    ASSERT_TRUE(SetPixelFormat(m_dc, ChoosePixelFormat(m_dc, &pfd), &pfd));
    m_rc = wglCreateContext(m_dc);
    ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  }
  // The thread is stopped first because it was started with this device context and GL context.
  // The context is released before it is deleted, and the surface goes before its window. Removing
  // the switch keeps a refused sharing from carrying over into the next test.
  void TearDown() override {
    if (m_thread != nullptr) m_thread->Stop();
    unsetenv(qv::gfx::kShareListsSwitch);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(m_rc);
    DestroyWindowSurface(m_window);
    DestroyWindow(m_window);
  }
  // Draws the list in the view's context: blue background, the list on top.
  void DrawInView(GLuint list) {
    // Starting the thread releases the view's context from the test's thread, so it has to be made
    // current again before any GL call here.
    ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (list != 0) glCallList(list);
    SwapBuffers(m_dc);
  }
  void StartThread() {
    // The thread gets the address of m_thread, which is how Stop can set the pointer to null and
    // TearDown can tell that a test has already stopped it.
    CGLRenderThread::Start(&m_view, m_dc, m_rc, &m_thread);
    ASSERT_NE(m_thread, nullptr);
  }

  HWND m_window = nullptr;
  HDC m_dc = nullptr;
  HGLRC m_rc = nullptr;
  CModelView m_view{nullptr, nullptr};
  CGLRenderThread* m_thread = nullptr;
};

TEST_F(RenderThread, CompiledListDrawsARedQuadWithAndWithoutSharing) {
  struct SCase {
    bool refuse;
  };
  // The sharing case has to come first: the switch set for the refused case stays in the
  // environment until TearDown.
  for (const SCase& c : {SCase{false}, SCase{true}}) {
    SCOPED_TRACE(c.refuse ? "sharing refused" : "sharing");
    if (c.refuse) setenv(qv::gfx::kShareListsSwitch, "0", 1);
    ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
    StartThread();
    // The view's context was released for the thread to share with; a
    // request carried out on the caller takes it again.
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    CListMap map;
    map.SetAt(L"Cut Plot 1", SDisplayRecord{});
    // Written inside the callback, possibly on the other thread, and read after Request has
    // returned with the callback's result.
    std::thread::id compiledOn;
    const int32_t result = m_thread->Request(&map, L"Cut Plot 1", [&](std::wstring name, CModelView* view) {
      compiledOn = std::this_thread::get_id();
      EXPECT_EQ(name, L"Cut Plot 1");
      EXPECT_EQ(view, &m_view);
      return DrawRedQuad(name, view);
    });
    EXPECT_EQ(result, 1);
    ASSERT_NE(map.Lookup(L"Cut Plot 1"), nullptr);
    const GLuint list = static_cast<GLuint>(map.Lookup(L"Cut Plot 1")->list);
    EXPECT_NE(list, 0u);
    EXPECT_EQ(compiledOn == std::this_thread::get_id(), c.refuse);
    // The view's context is current here after a refused sharing because the caller compiled the
    // list itself; after a compile on the thread it is still released.
    EXPECT_EQ(wglGetCurrentContext() == m_rc, c.refuse);
    DrawInView(list);
    EXPECT_TRUE(Near(GetPixel(m_dc, 20, 15), RGB(255, 0, 0)));
    EXPECT_TRUE(Near(GetPixel(m_dc, 0, 0), RGB(0, 0, 255)));
    const SRenderThreadCounters counters = m_thread->Counters();
    // Holds in the second pass too, because the first pass stopped its thread and the new one
    // counts from zero.
    EXPECT_EQ(counters.started, 1);
    EXPECT_EQ(counters.shared, !c.refuse);
    EXPECT_EQ(m_thread->IsShared(), !c.refuse);
    EXPECT_EQ(counters.compiled, 1);
    EXPECT_EQ(counters.on_caller, c.refuse ? 1 : 0);
    glDeleteLists(list, 1);
    m_thread->Stop();
    EXPECT_EQ(m_thread, nullptr);
  }
}

TEST_F(RenderThread, AFailedCompileLeavesNoListAndNoEntry) {
  // mkdtemp overwrites the six X characters in place, so the string names the new folder
  // afterwards.
  std::string journal = (std::filesystem::temp_directory_path() / "qvjournal-XXXXXX").string();
  ASSERT_NE(mkdtemp(journal.data()), nullptr);
  setenv("QVPOSTJOURNAL", journal.c_str(), 1);
  StartThread();
  struct SCase {
    const char* what;
    CGLRenderThread::CompileCallback callback;
  };
  const SCase cases[] = {
      {"returns 0", [](std::wstring, CModelView*) { return 0; }},
      {"throws", [](std::wstring, CModelView*) -> int32_t { throw std::runtime_error("draw"); }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CListMap map;
    map.SetAt(L"Iso 1", SDisplayRecord{});
    GLuint attempted = 0;
    const int32_t result = m_thread->Request(&map, L"Iso 1", [&](std::wstring name, CModelView* view) {
      // GL_LIST_INDEX gives the name of the list being compiled at this moment. Keeping it lets
      // the test ask later whether that very list was deleted, since the map no longer holds it.
      glGetIntegerv(GL_LIST_INDEX, reinterpret_cast<GLint*>(&attempted));
      return c.callback(name, view);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(map.Lookup(L"Iso 1"), nullptr);
    EXPECT_TRUE(map.IsEmpty());
    ASSERT_NE(attempted, 0u);
    // glIsList needs a current context, and the thread's start took the view's context away from
    // this one.
    ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
    EXPECT_FALSE(glIsList(attempted));
  }
  unsetenv("QVPOSTJOURNAL");
  std::ifstream in(journal + "/global_qvpost.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ERROR in CGLRenderThread::PerformRendering\n");  // the throw only
  std::filesystem::remove_all(journal);
}

TEST_F(RenderThread, NamesNotInTheMapOrAlreadyCompiledAreLeftAlone) {
  StartThread();
  CListMap map;
  SDisplayRecord compiled;
  compiled.list = 77;
  map.SetAt(L"done", compiled);
  int calls = 0;
  auto count = [&](std::wstring, CModelView*) { return ++calls; };
  // Having nothing to compile also answers 1, the same value the counting callback would return
  // the first time, so the count of calls is what proves that it did not run.
  EXPECT_EQ(m_thread->Request(&map, L"missing", count), 1);
  EXPECT_EQ(m_thread->Request(&map, L"done", count), 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(map.Lookup(L"done")->list, 77);
  EXPECT_EQ(map.Lookup(L"missing"), nullptr);
}

TEST_F(RenderThread, ASecondRequestReusesTheThreadAndStoppingDeletesIt) {
  StartThread();
  CListMap map;
  map.SetAt(L"a", SDisplayRecord{});
  map.SetAt(L"b", SDisplayRecord{});
  std::thread::id first, second;
  m_thread->Request(&map, L"a", [&](std::wstring, CModelView*) {
    first = std::this_thread::get_id();
    return 1;
  });
  m_thread->Request(&map, L"b", [&](std::wstring, CModelView*) {
    second = std::this_thread::get_id();
    return 1;
  });
  EXPECT_EQ(first, second);
  EXPECT_NE(first, std::this_thread::get_id());
  // Neither callback draws anything, but an empty list still takes a name, and two lists that
  // exist together cannot share one.
  EXPECT_NE(map.Lookup(L"a")->list, map.Lookup(L"b")->list);
  EXPECT_EQ(m_thread->Counters().started, 1);
  EXPECT_EQ(m_thread->Counters().compiled, 2);
  m_thread->Stop();
  EXPECT_EQ(m_thread, nullptr);
}

// No context anywhere: the thread cannot make one, and the request is
// carried out on the caller at once instead of waiting for a thread that
// will never answer.
TEST_F(RenderThread, AThreadWithoutContextsDoesNotHoldTheRequestUp) {
  wglMakeCurrent(nullptr, nullptr);
  // Calls Start directly because StartThread would pass on the fixture's valid contexts.
  CGLRenderThread::Start(&m_view, nullptr, nullptr, &m_thread);
  CListMap map;
  map.SetAt(L"p", SDisplayRecord{});
  const ULONGLONG before = GetTickCount64();
  // The request will compile on this thread, so a context must be current here before it is made.
  ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  EXPECT_EQ(m_thread->Request(&map, L"p", DrawRedQuad), 1);
  EXPECT_LT(GetTickCount64() - before, 900u);
  EXPECT_FALSE(m_thread->IsShared());
  EXPECT_EQ(m_thread->Counters().on_caller, 1);
  EXPECT_NE(map.Lookup(L"p")->list, 0);
}

}  // namespace

// Reading a view's pixels back: rows of whole 32-bit words, bottom-up, in
// BGR order, and the header that goes with them; a view without a context
// gives nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/win/prompt.h"
#include "platform/win/wtext.h"

#include "post/render/COpenGL.h"
#include "post/render/gl_view_fixture.h"

namespace {

class ReadBack : public qvtest::GLViewTest {};

TEST_F(ReadBack, RowsArePaddedToWholeWords) {
  const std::pair<int, DWORD> cases[] = {{1, 4}, {3, 12}, {5, 16}, {101, 304}};
  for (const auto& [width, row] : cases) {
    Clear(1.0f, 0.0f, 0.0f, width, 3);
    wglMakeCurrent(nullptr, nullptr);
    BITMAPINFOHEADER* header = nullptr;
    uint8_t* bits = doc_->m_scene.ReadDIBitmap(&header, view_.get());
    ASSERT_NE(bits, nullptr) << width;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biSize, 40u);
    EXPECT_EQ(header->biWidth, width);
    EXPECT_EQ(header->biHeight, 3);
    EXPECT_EQ(header->biPlanes, 1);
    EXPECT_EQ(header->biBitCount, 24);
    EXPECT_EQ(header->biCompression, BI_RGB);
    EXPECT_EQ(header->biSizeImage, row * 3) << width;
    EXPECT_EQ(header->biXPelsPerMeter, 2952);
    EXPECT_EQ(header->biYPelsPerMeter, 2952);
    EXPECT_EQ(header->biClrUsed, 0u);
    EXPECT_EQ(header->biClrImportant, 0u);
    // Red comes out as B 0, G 0, R 255, and the padding stays 0.
    for (int y = 0; y < 3; ++y) {
      const uint8_t* p = bits + row * y;
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 255);
      for (DWORD pad = static_cast<DWORD>(width) * 3; pad < row; ++pad) EXPECT_EQ(p[pad], 0) << width;
    }
    // No context is left current.
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    std::free(bits);
    std::free(header);
  }
}

TEST_F(ReadBack, TheBottomRowComesFirst) {
  ASSERT_TRUE(wglMakeCurrent(dc_, context_));
  glViewport(0, 0, 4, 4);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 4, 1);  // the bottom row green
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  wglMakeCurrent(nullptr, nullptr);
  BITMAPINFOHEADER* header = nullptr;
  uint8_t* bits = doc_->m_scene.ReadDIBitmap(&header, view_.get());
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits[1], 255);       // row 0: green
  EXPECT_EQ(bits[12 + 1], 0);    // row 1: black
  std::free(bits);
  std::free(header);
}

TEST_F(ReadBack, AViewThatCannotBeMadeCurrentGivesNothing) {
  BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(0x1);
  EXPECT_EQ(doc_->m_scene.ReadDIBitmap(&header, nullptr), nullptr);
  EXPECT_EQ(header, nullptr);
  HGLRC gone = wglCreateContext(dc_);
  ASSERT_TRUE(wglDeleteContext(gone));
  view_->m_glContext = gone;  // a stale handle
  header = reinterpret_cast<BITMAPINFOHEADER*>(0x1);
  EXPECT_EQ(doc_->m_scene.ReadDIBitmap(&header, view_.get()), nullptr);
  EXPECT_EQ(header, nullptr);
}

TEST_F(ReadBack, SavingToAFolderThatCannotBeWrittenTellsTheName) {
  Clear(0, 0, 1, 8, 8);
  wglMakeCurrent(nullptr, nullptr);
  qv::prompt_clear_log();
  const std::wstring path = qv::from_utf8(folder_) + L"/missing/v.bmp";
  EXPECT_EQ(doc_->m_scene.SaveViewBitmap(view_.get(), path), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing/v.bmp"));
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].text.find(path), std::wstring::npos);
  // The document stays usable: the next save goes through.
  EXPECT_EQ(doc_->m_scene.SaveViewBitmap(view_.get(), qv::from_utf8(folder_) + L"/v.bmp"), 1);
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/v.bmp"), 54u + 24u * 8u);
}

TEST_F(ReadBack, ACancelledSaveDialogEndsWithoutAMessage) {
  Clear(0, 0, 1, 8, 8);
  wglMakeCurrent(nullptr, nullptr);
  qv::prompt_clear_log();
  qv::prompt_clear_file_script();
  EXPECT_EQ(doc_->m_scene.SaveViewBitmap(view_.get(), L""), 0);
  // Only the dialog itself was shown.
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].answer, IDCANCEL);
}

}  // namespace

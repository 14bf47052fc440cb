// The module's own texts for a test's lifetime (the test installation has
// none): the string table of the source tree as the post resource library.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/framework/resources.h"
#include "platform/win/wtext.h"
#include "post/core/PostResScope.h"

namespace posttest {

class CPostTexts {
 public:
  CPostTexts() {
    const std::string texts = std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str";
    texts_ = qv::LoadResourceLibrary(qv::from_utf8(texts));
    EXPECT_NE(texts_, nullptr);
    saved_ = GetPostResourceLibrary();
    SetPostResourceLibrary(texts_);
  }
  ~CPostTexts() {
    SetPostResourceLibrary(saved_);
    if (texts_ != nullptr) qv::FreeResourceLibrary(texts_);
  }
  CPostTexts(const CPostTexts&) = delete;
  CPostTexts& operator=(const CPostTexts&) = delete;

 private:
  HINSTANCE texts_ = nullptr;
  HINSTANCE saved_ = nullptr;
};

}  // namespace posttest

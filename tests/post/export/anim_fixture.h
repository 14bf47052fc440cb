// What the animation tests share: a listener that records every notice
// (and can fail one kind of notice), a new animation without a document,
// and small helpers that put keys into a row and read a row back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/framework/resources.h"
#include "post/core/PostResScope.h"
#include "post/export/AnimControlPoints.h"
#include "post/export/CAnimTrack.h"
#include "post/export/CAnimationPlot.h"

namespace qvtest {

// Each notice as one text: "added 3000", "changed 10000", "linked 0-5000",
// "duration 15000", "time 8000", "rate 25", "locked 0".
class RecordingListener final : public qv::ComObject<IAnimationEvents> {
 public:
  std::vector<std::string> events;
  // A notice whose text starts with this word answers `failure`.
  std::string failOn;
  HRESULT failure = E_ABORT;

  HRESULT OnDurationChanged(int32_t d) override { return Note("duration " + std::to_string(d)); }
  HRESULT OnCurrentTimeChanged(int32_t t) override { return Note("time " + std::to_string(t)); }
  HRESULT OnFrameRateChanged(int32_t r) override { return Note("rate " + std::to_string(r)); }
  HRESULT OnKeyAdded(IUnknown* k) override { return Note("added " + TimeOf(k)); }
  HRESULT OnKeyDeleted(IUnknown* k) override { return Note("deleted " + TimeOf(k)); }
  HRESULT OnKeyChanged(IUnknown* k) override { return Note("changed " + TimeOf(k)); }
  HRESULT OnKeysLinked(IUnknown* a, IUnknown* b) override { return Note("linked " + TimeOf(a) + "-" + TimeOf(b)); }
  HRESULT OnKeysUnlinked(IUnknown* a, IUnknown* b) override {
    return Note("unlinked " + TimeOf(a) + "-" + TimeOf(b));
  }
  HRESULT OnViewKeysLockedChanged(VARIANT_BOOL locked) override { return Note("locked " + std::to_string(locked)); }

  // The notices that start with `word`.
  std::vector<std::string> Only(const std::string& word) const {
    std::vector<std::string> kept;
    for (const std::string& e : events)
      if (e.rfind(word, 0) == 0) kept.push_back(e);
    return kept;
  }

 private:
  HRESULT Note(const std::string& text) {
    events.push_back(text);
    return !failOn.empty() && text.rfind(failOn, 0) == 0 ? failure : S_OK;
  }
  static std::string TimeOf(IUnknown* key) {
    IAnimControlPoint* point = nullptr;
    if (FAILED(key->QueryInterface(IID_IAnimControlPoint, reinterpret_cast<void**>(&point)))) return "?";
    LONG t = -1;
    point->GetTime(&t);
    point->Release();
    return std::to_string(t);
  }
};

// The module's resource texts (the messages of the checks before
// playing) while the object lives.
class ModuleTexts {
 public:
  ModuleTexts() {
    const std::string path = std::string(QV_SOURCE_DIR) + "/resources/post/RARIDU_vid.str";
    library_ = qv::LoadResourceLibrary(std::wstring(path.begin(), path.end()));
    saved_ = GetPostResourceLibrary();
    SetPostResourceLibrary(library_);
  }
  ~ModuleTexts() {
    SetPostResourceLibrary(saved_);
    if (library_) qv::FreeResourceLibrary(library_);
  }
  ModuleTexts(const ModuleTexts&) = delete;
  ModuleTexts& operator=(const ModuleTexts&) = delete;

 private:
  HINSTANCE library_ = nullptr;
  HINSTANCE saved_ = nullptr;
};

// A new animation without a document, released at the end.
class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override { anim_ = CreatePostFeature<CAnimationPlot>(); }
  void TearDown() override {
    if (anim_) {
      anim_->SetListener(nullptr);
      anim_->Release();
      anim_ = nullptr;
    }
    if (listener_) listener_->Release();
    listener_ = nullptr;
  }

  // Attaches a recording listener (kept by the fixture too).
  RecordingListener& Listen() {
    listener_ = new RecordingListener();
    EXPECT_EQ(anim_->SetListener(static_cast<IAnimationEvents*>(listener_)), S_OK);
    return *listener_;
  }

  // A key of class T at `t` in `row`, not linked to its neighbours.
  template <class T = CAnimModelCP>
  T* Put(CAnimTrack& row, int32_t t) {
    auto* key = new T();
    key->owner = anim_;
    key->time = t;
    row.Insert(key, false);
    return key;
  }

  // A plot key of the "Mesh" row (the one plot row that needs no document).
  HRESULT AddMesh(int32_t t, VARIANT_BOOL newSpan = VARIANT_FALSE) {
    BSTR name = qv::bstr_from_wstring(L"Mesh");
    const HRESULT hr = anim_->AddPlotKey(t, name, &newSpan);
    SysFreeString(name);
    return hr;
  }

  CAnimationPlot* anim_ = nullptr;
  RecordingListener* listener_ = nullptr;
  ModuleTexts texts_;
};

// The times of a row in array order.
inline std::vector<int32_t> Times(const CAnimTrack& row) {
  std::vector<int32_t> times;
  for (const CAnimControlPoint* key : row.keys) times.push_back(key->time);
  return times;
}

// The row's links as "1000-2000" per linked pair, in array order.
inline std::vector<std::string> Links(const CAnimTrack& row) {
  std::vector<std::string> links;
  for (const CAnimControlPoint* key : row.keys)
    if (key->next) links.push_back(std::to_string(key->time) + "-" + std::to_string(key->next->time));
  return links;
}

}  // namespace qvtest

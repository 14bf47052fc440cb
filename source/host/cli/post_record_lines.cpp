// The animation lines of `tevlor post` (see post_record_lines.h).
#include "host/cli/post_record_lines.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "postapi/IAnimation.h"

namespace tevlor::post {

namespace {

namespace fs = std::filesystem;

constexpr LONG kFramesOutput = 0;
constexpr LONG kAviOutput = 2;
// Ticks per frame the loop allows (build, draw, write) and a margin for
// the checks before the first frame.
constexpr int64_t kTicksPerFrame = 4;
// At four ticks a frame, a pass of 51 frames may take 51 * 4 + 20 = 224 ticks.
constexpr int64_t kTickMargin = 20;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::string InLine(const SLine& line) { return "line " + Quoted(line.text) + ": "; }


int Fail(std::string* reason, const std::string& text, int code) {
  *reason = text;
  return code;
}

// Both flags start false, so a query that fails without writing counts as not running and cannot
// hold the loop in RunPass.
bool Running(IAnimation* animation) {
  VARIANT_BOOL playing = VARIANT_FALSE, recording = VARIANT_FALSE;
  animation->IsPlaying(&playing);
  animation->IsRecording(&recording);
  return playing != VARIANT_FALSE || recording != VARIANT_FALSE;
}

std::wstring TextOf(IAnimation* animation, HRESULT (IAnimation::*getter)(BSTR*)) {
  qv::Bstr text;
  if (FAILED((animation->*getter)(text.out())) || text.get() == nullptr) return std::wstring();
  return qv::bstr_to_wstring(text.get());
}

// The frames of one pass, as the player cuts the timeline.
int64_t PassFrames(IAnimation* animation) {
  LONG duration = 0, rate = 0;
  animation->GetDuration(&duration);
  animation->GetFrameRate(&rate);
  // The duration counts in milliseconds, and the product is taken in 64 bits so that a long
  // timeline does not overflow. 2000 at rate 25 gives floor(50 + 1.5) - 1 = 50, the last frame's
  // index, and so 51 frames; a duration of 0 gives one frame.
  const double last = std::floor(static_cast<double>(int64_t{rate} * duration) * 0.001 + 1.0 + 0.5) - 1.0;
  return last < 0 ? 1 : static_cast<int64_t>(last) + 1;
}

// What the recording left: the AVI file, or the last frame's file.
bool OutputWritten(IAnimation* animation, int64_t frames, Json* out) {
  LONG kind = -1;
  animation->GetOutputKind(&kind);
  out->emplace("output", kind);
  // A kind other than the two constants has no file to look for here and counts as written.
  if (kind == kAviOutput) {
    const std::wstring file = TextOf(animation, &IAnimation::GetAviFile);
    out->emplace("file", qv::to_utf8(file));
    std::error_code ec;
    return !file.empty() && fs::is_regular_file(qv::to_posix_path(file), ec);
  }
  if (kind == kFramesOutput) {
    const std::wstring folder = TextOf(animation, &IAnimation::GetFramesFolder);
    const std::wstring name = TextOf(animation, &IAnimation::GetFrameName);
    out->emplace("folder", qv::to_utf8(folder));
    wchar_t number[16];
    // Frame files count from 1, so the last one carries the frame count: 51 frames end in NAME -
    // 000051.bmp.
    std::swprintf(number, 16, L"%06lld", static_cast<long long>(frames));
    std::error_code ec;
    return fs::is_regular_file(qv::to_posix_path(folder + L"\\" + name + L" - " + number + L".bmp"), ec);
  }
  return true;
}

int RunPass(const SRecordHost& host, const SLine& line, bool record, SLineReport* report, std::string* reason) {
  // The lookup hands over one reference, which goes straight into the ComPtr and is released by
  // it. ParseKeywordLine has already made sure that args[0] exists.
  qv::ComPtr<IUnknown> feature;
  *feature.out() = host.findAnimation(line.args[0].text);
  if (!feature) return Fail(reason, InLine(line) + "no animation is named " + line.args[0].text, kExitUsage);
  qv::ComPtr<IAnimation> animation = feature.as<IAnimation>();
  if (!animation) return Fail(reason, InLine(line) + line.args[0].text + " is not an animation", kExitUsage);
  const int64_t frames = PassFrames(animation.get());
  const HRESULT started = animation->Play(record ? VARIANT_TRUE : VARIANT_FALSE);
  report->result = static_cast<int32_t>(started);
  if (FAILED(started)) return Fail(reason, InLine(line) + "the animation did not start", kExitFailed);
  const int64_t ticks = frames * kTicksPerFrame + kTickMargin;
  int64_t used = 0;
  // The player moves on as host.tick() moves the clock, so the run is driven from here. The tick
  // limit ends the wait for an animation that loops or does not finish.
  while (Running(animation.get()) && used < ticks) {
    host.tick();
    ++used;
  }
  report->out["frames"] = frames;
  // A looping Play is still running at this point; that is reported and is not a failure.
  report->out["playing"] = Running(animation.get());
  if (!record) return kExitDone;
  // A recording past its limit is stopped before the line fails, so that it does not run on into
  // the next lines.
  if (Running(animation.get())) {
    animation->Stop();
    return Fail(reason, InLine(line) + "the recording did not end", kExitFailed);
  }
  if (!OutputWritten(animation.get(), frames, &report->out))
    return Fail(reason, InLine(line) + "the recording wrote no output", kExitFailed);
  return kExitDone;
}

}  // namespace

// Any kind but Record and Play is taken as Stop, so the caller must pass these three kinds and no
// other.
int RunRecordLine(const SRecordHost& host, const SLine& line, SLineReport* report, std::string* reason) {
  if (line.kind == ELineKind::kRecord) return RunPass(host, line, true, report, reason);
  if (line.kind == ELineKind::kPlay) return RunPass(host, line, false, report, reason);
  qv::ComPtr<IUnknown> feature;
  *feature.out() = host.anyAnimation();
  qv::ComPtr<IAnimation> animation = feature ? feature.as<IAnimation>() : qv::ComPtr<IAnimation>();
  if (!animation) return Fail(reason, InLine(line) + "the document has no animation", kExitFailed);
  // What Stop answers goes to the report; the exit code is done either way.
  report->result = static_cast<int32_t>(animation->Stop());
  return kExitDone;
}

}  // namespace tevlor::post

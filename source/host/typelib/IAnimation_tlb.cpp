// IAnimation: the transient animation's main interface (level A, then its
// own methods). DeleteKeys and MoveKeys (52, 53) take C arrays of keys,
// which no automation argument carries: they are called early bound only.
#include "host/typelib/plot_levels.h"
#include "postapi/IAnimation.h"

namespace {

using I = IAnimation;

// Rows run from 29 to 73, but 52 and 53 are left out, which gives 45 - 2 = 43 entries. The gap
// means that a row's index does not give its number by one fixed offset: Reserved51 is at index 22
// (22 + 29), while Reserved54 is at index 23 (23 + 31). The stated number therefore has to be kept
// on each row and never worked out from the position. The Reserved rows are real entries bound to
// real members, so removing one changes what callers can reach by name. Where a property has both
// accessors, Put has the lower number.
constexpr std::array<qv::TypeInfoEntry, 43> kOwn{{
    {u"SetListener", 29, qv::TypeMethod<I, &I::SetListener>::invoke},
    {u"PutOutputKind", 30, qv::TypeMethod<I, &I::PutOutputKind>::invoke},
    {u"GetOutputKind", 31, qv::TypeMethod<I, &I::GetOutputKind>::invoke},
    {u"GetDuration", 32, qv::TypeMethod<I, &I::GetDuration>::invoke},
    {u"PutCurrentTime", 33, qv::TypeMethod<I, &I::PutCurrentTime>::invoke},
    {u"GetCurrentTime", 34, qv::TypeMethod<I, &I::GetCurrentTime>::invoke},
    {u"PutFrameRate", 35, qv::TypeMethod<I, &I::PutFrameRate>::invoke},
    {u"GetFrameRate", 36, qv::TypeMethod<I, &I::GetFrameRate>::invoke},
    {u"PutViewKeysLocked", 37, qv::TypeMethod<I, &I::PutViewKeysLocked>::invoke},
    {u"GetViewKeysLocked", 38, qv::TypeMethod<I, &I::GetViewKeysLocked>::invoke},
    {u"GetRootKeys", 39, qv::TypeMethod<I, &I::GetRootKeys>::invoke},
    {u"GetViewKeys", 40, qv::TypeMethod<I, &I::GetViewKeys>::invoke},
    {u"GetComponentKeys", 41, qv::TypeMethod<I, &I::GetComponentKeys>::invoke},
    {u"GetResultsKeys", 42, qv::TypeMethod<I, &I::GetResultsKeys>::invoke},
    {u"GetPlotKeys", 43, qv::TypeMethod<I, &I::GetPlotKeys>::invoke},
    {u"AddRootKey", 44, qv::TypeMethod<I, &I::AddRootKey>::invoke},
    {u"AddViewKey", 45, qv::TypeMethod<I, &I::AddViewKey>::invoke},
    {u"AddComponentKey", 46, qv::TypeMethod<I, &I::AddComponentKey>::invoke},
    {u"AddResultsKey", 47, qv::TypeMethod<I, &I::AddResultsKey>::invoke},
    {u"AddPlotKey", 48, qv::TypeMethod<I, &I::AddPlotKey>::invoke},
    {u"Reserved49", 49, qv::TypeMethod<I, &I::Reserved49>::invoke},
    {u"Reserved50", 50, qv::TypeMethod<I, &I::Reserved50>::invoke},
    {u"Reserved51", 51, qv::TypeMethod<I, &I::Reserved51>::invoke},
    {u"Reserved54", 54, qv::TypeMethod<I, &I::Reserved54>::invoke},
    {u"Reserved55", 55, qv::TypeMethod<I, &I::Reserved55>::invoke},
    {u"Play", 56, qv::TypeMethod<I, &I::Play>::invoke},
    {u"Stop", 57, qv::TypeMethod<I, &I::Stop>::invoke},
    {u"Pause", 58, qv::TypeMethod<I, &I::Pause>::invoke},
    {u"IsPlaying", 59, qv::TypeMethod<I, &I::IsPlaying>::invoke},
    {u"IsPaused", 60, qv::TypeMethod<I, &I::IsPaused>::invoke},
    {u"IsRecording", 61, qv::TypeMethod<I, &I::IsRecording>::invoke},
    {u"PutLoop", 62, qv::TypeMethod<I, &I::PutLoop>::invoke},
    {u"GetLoop", 63, qv::TypeMethod<I, &I::GetLoop>::invoke},
    {u"PutAviFile", 64, qv::TypeMethod<I, &I::PutAviFile>::invoke},
    {u"GetAviFile", 65, qv::TypeMethod<I, &I::GetAviFile>::invoke},
    {u"PutCompressAvi", 66, qv::TypeMethod<I, &I::PutCompressAvi>::invoke},
    {u"GetCompressAvi", 67, qv::TypeMethod<I, &I::GetCompressAvi>::invoke},
    {u"PutFramesFolder", 68, qv::TypeMethod<I, &I::PutFramesFolder>::invoke},
    {u"GetFramesFolder", 69, qv::TypeMethod<I, &I::GetFramesFolder>::invoke},
    {u"PutFrameName", 70, qv::TypeMethod<I, &I::PutFrameName>::invoke},
    {u"GetFrameName", 71, qv::TypeMethod<I, &I::GetFrameName>::invoke},
    {u"KeyGenerator", 72, qv::TypeMethod<I, &I::KeyGenerator>::invoke},
    {u"ComponentNumber", 73, qv::TypeMethod<I, &I::ComponentNumber>::invoke},
}};
// Level A comes first because the interface's own numbers continue after it, from 29. The join is
// evaluated at compile time, so the finished table is a constant with no start-up order to
// respect.
constexpr auto kTable = qv::join_entries(qv::posttlb::LevelA<I>(), kOwn);

}  // namespace

// The registration takes the joined table, not kOwn; with kOwn alone the level A methods would be
// missing from the interface's entries.
QV_POST_TLB_INTERFACE(IAnimation, IID_IAnimation, kTable)

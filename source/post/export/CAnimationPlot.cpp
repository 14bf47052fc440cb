// The transient animation (stub bodies; declarations only).
#include "post/export/CAnimationPlot.h"

#include "post/core/PostJournal.h"
#include "post/export/CAviWriter.h"

CAnimationPlot::CAnimationPlot() {
  kind = kKind;
  framesFolder.mode = 1;
  rootTrack = std::make_unique<CAnimTrack>(this, new CAnimRootCP());
  rootTrack->prototype->AddRefKey();
  viewTrack = std::make_unique<CAnimTrack>(this, new CAnimModelCP());
  viewTrack->prototype->AddRefKey();
  componentTracks = std::make_unique<CAnimComponentTracks>(this);
  resultsTrack = std::make_unique<CAnimTrack>(this, new CAnimResultsCP());
  resultsTrack->prototype->AddRefKey();
  plotTracks = std::make_unique<CAnimPlotTracks>(this);
}

CAnimationPlot::~CAnimationPlot() = default;
void CAnimationPlot::Serialize(CArchive& ar) { CQVPostPlot::Serialize(ar); }
void CAnimationPlot::SetDoc(CDoc* doc) { CQVPostPlot::SetDoc(doc); }
CAnimationPlot& CAnimationPlot::operator=(const CAnimationPlot& source) {
  CQVPostPlot::operator=(source);
  return *this;
}
HRESULT CAnimationPlot::SetListener(IUnknown*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutOutputKind(LONG) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetOutputKind(LONG*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetDuration(LONG*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutCurrentTime(LONG) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetCurrentTime(LONG*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutFrameRate(LONG) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetFrameRate(LONG*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutViewKeysLocked(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetViewKeysLocked(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetRootKeys(IPostItemCollection**) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetViewKeys(IPostItemCollection**) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetComponentKeys(BSTR, IPostItemCollection**) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetResultsKeys(IPostItemCollection**) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetPlotKeys(BSTR, IPostItemCollection**) { return E_NOTIMPL; }
HRESULT CAnimationPlot::AddRootKey(LONG, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::AddViewKey(LONG, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::AddComponentKey(LONG, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::AddResultsKey(LONG, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::AddPlotKey(LONG, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::DeleteKeys(LONG, IAnimControlPoint**) { return E_NOTIMPL; }
HRESULT CAnimationPlot::MoveKeys(LONG, IAnimControlPoint**, LONG, LONG) { return E_NOTIMPL; }
HRESULT CAnimationPlot::Play(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CAnimationPlot::Stop() { return E_NOTIMPL; }
HRESULT CAnimationPlot::Pause() { return E_NOTIMPL; }
HRESULT CAnimationPlot::IsPlaying(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::IsPaused(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::IsRecording(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutLoop(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetLoop(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutAviFile(BSTR) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetAviFile(BSTR*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutCompressAvi(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetCompressAvi(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutFramesFolder(BSTR) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetFramesFolder(BSTR*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::PutFrameName(BSTR) { return E_NOTIMPL; }
HRESULT CAnimationPlot::GetFrameName(BSTR*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::KeyGenerator(IUnknown**) { return E_NOTIMPL; }
HRESULT CAnimationPlot::ComponentNumber(BSTR, LONG*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::DoAddRootKey(int32_t, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::DoAddViewKey(int32_t, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::DoAddComponentKey(int32_t, const std::wstring&, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::DoAddResultsKey(int32_t, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CAnimationPlot::DoAddPlotKey(int32_t, const std::wstring&, VARIANT_BOOL*) { return E_NOTIMPL; }
void CAnimationPlot::UpdateDuration(CAnimControlPoint*) {}
int32_t CAnimationPlot::GetDurationMs() const { return rootTrack->GetCount() ? rootTrack->keys.back()->time : 0; }
void CAnimationPlot::SetCurrentTime(int32_t t) { currentTime = t; }
SAnimSpan CAnimationPlot::FindRootSpan(int32_t t) const { return rootTrack->FindSpan(t); }
SAnimSpan CAnimationPlot::FindViewSpan(int32_t t) const { return viewTrack->FindSpan(t); }
SAnimSpan CAnimationPlot::FindComponentSpan(int32_t t, const std::wstring& c) const { return componentTracks->FindSpan(t, c); }
SAnimSpan CAnimationPlot::FindResultsSpan(int32_t t) const { return resultsTrack->FindSpan(t); }
SAnimSpan CAnimationPlot::FindPlotSpan(int32_t t, const std::wstring& p) const { return plotTracks->FindSpan(t, p); }
void CAnimationPlot::ShowPlotOverSpan(int32_t, int32_t, const std::wstring&, int32_t, int32_t) {}
int CAnimationPlot::Validate() { return 1; }
int CAnimationPlot::RemoveStaleReferences() { return 1; }
double CAnimationPlot::FramePeriod() const { return 1000.0 / frameRate; }
void CAnimationPlot::SetAviFile(const std::wstring& path) { aviFile.StripPrefix(path); }
std::wstring CAnimationPlot::GetAviPath() { return aviFile.GetWritablePath(DocumentUnknown()); }
void CAnimationPlot::SetFramesFolder(const std::wstring& path) { framesFolder.StripPrefix(path); }
std::wstring CAnimationPlot::GetFramesPath() { return framesFolder.GetWritablePath(DocumentUnknown()); }
void CAnimationPlot::NotifyDurationChanged(int32_t) {}
void CAnimationPlot::NotifyCurrentTimeChanged(int32_t) {}
void CAnimationPlot::NotifyFrameRateChanged(int32_t) {}
void CAnimationPlot::NotifyKeyAdded(CAnimControlPoint*) {}
void CAnimationPlot::NotifyKeyDeleted(CAnimControlPoint*) {}
void CAnimationPlot::NotifyKeyChanged(CAnimControlPoint*) {}
void CAnimationPlot::NotifyKeysLinked(CAnimControlPoint*, CAnimControlPoint*) {}
void CAnimationPlot::NotifyKeysUnlinked(CAnimControlPoint*, CAnimControlPoint*) {}
void CAnimationPlot::NotifyViewKeysLockedChanged(int32_t) {}
void CAnimationPlot::NotifyAllPlotKeysChanged() {}
IUnknown* CAnimationPlot::DocumentUnknown() const { return nullptr; }
void CAnimationPlot::ApplyNewSpanRule(CAnimTrack&, CAnimControlPoint*, VARIANT_BOOL*) {}
CAnimPlotCP* CAnimationPlot::MakePlotKey(const std::wstring&) { return nullptr; }
int CAnimationPlot::CheckTrajectoryRows() { return 1; }
int CAnimationPlot::CheckKeySpacing() { return -1; }
int CAnimationPlot::CheckResultsFiles() { return 1; }
int CAnimationPlot::ShowMessage(const std::wstring&, uint32_t) { return 0; }

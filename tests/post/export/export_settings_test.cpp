// The export settings (IQVExportOptions): presets and custom sizes, the
// view's kind, copies, the output file through the project folder, the
// stored form, the dispatch table; and the project file set
// (IQVProjectFiles): names of a project file, the linked path, the host's
// version text.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/framework/archive.h"
#include "platform/win/paths.h"
#include "post/core/fake_host_app.h"
#include "post/document/ProjectFiles.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVExportOptions.h"
#include "post/register_post_typelib.h"

namespace {

// Exercises the export options and the project file set through their interface methods, and reads
// public fields directly where a getter would hide the state. Two small holders own one object per
// scope: they take the reference that Create gives and release it on leaving, so a failed ASSERT
// does not leak the object. The options holder clears the view first, so a test that needs one
// sets it itself. Tests of the output file also need a document whose project names a folder,
// because the stored path is relative to that folder.
struct SOptions {
  CQVExportOptions* p = CQVExportOptions::Create();
  SOptions() { p->SetImageSettings(nullptr); }
  ~SOptions() { p->Release(); }
  CQVExportOptions* operator->() const { return p; }
};

// Presets 0 to 4 carry fixed sizes and ignore the stored sides, while 5 and 6 read width and
// height back. A number outside 0 to 6 is refused but still stored, which is why the later getters
// fail too.
TEST(ExportSettings, PresetsGiveTheirSizesAndCustomSizesAreKept) {
  struct SCase {
    LONG preset;
    HRESULT set;
    HRESULT get;
    LONG width, height;
  };
  const SCase cases[] = {
      {0, S_OK, S_OK, 640, 480},    {1, S_OK, S_OK, 800, 600},     {2, S_OK, S_OK, 1024, 768},
      {3, S_OK, S_OK, 1280, 1024},  {4, S_OK, S_OK, 1600, 1200},   {5, S_OK, S_OK, 333, 222},
      {6, S_OK, S_OK, 333, 222},    {9, S_FALSE, S_FALSE, -1, -1}, {-1, S_FALSE, S_FALSE, -1, -1},
  };
  for (const SCase& c : cases) {
    SOptions options;
    // The sides go straight into the fields because SetWidth and SetHeight refuse under a fixed
    // preset. 333 by 222 matches no fixed size, so seeing it proves that the stored sides were
    // used.
    options->width = 333;
    options->height = 222;
    EXPECT_EQ(options->SetSizePreset(c.preset), c.set) << c.preset;
    // The -1 start values show whether a getter wrote: for preset 9 both stay -1.
    LONG preset = 0, width = -1, height = -1;
    options->GetSizePreset(&preset);
    EXPECT_EQ(preset, c.preset);  // kept even when refused
    EXPECT_EQ(options->GetWidth(&width), c.get) << c.preset;
    EXPECT_EQ(options->GetHeight(&height), c.get) << c.preset;
    EXPECT_EQ(width, c.width) << c.preset;  // S_FALSE writes nothing
    EXPECT_EQ(height, c.height) << c.preset;
  }
}

// A side may be set only under a custom preset, and then from 50 to 5000 inclusive. The two
// refusals differ: S_FALSE for a fixed preset, E_INVALIDARG for a value out of range.
TEST(ExportSettings, SidesAreSetOnlyForCustomPresetsAndWithinRange) {
  SOptions options;
  options->SetSizePreset(3);
  EXPECT_EQ(options->SetWidth(500), S_FALSE);
  EXPECT_EQ(options->SetHeight(500), S_FALSE);
  LONG width = 0;
  options->GetWidth(&width);
  EXPECT_EQ(width, 1280);
  options->SetSizePreset(5);
  struct SCase {
    LONG side;
    HRESULT result;
    LONG kept;
  };
  // The cases share one object, so their order matters. 5000 is stored third, and the refused 49
  // and 5001 must leave it in place.
  for (const SCase c : {SCase{500, S_OK, 500}, SCase{50, S_OK, 50}, SCase{5000, S_OK, 5000},
                        SCase{49, E_INVALIDARG, 5000}, SCase{5001, E_INVALIDARG, 5000}}) {
    EXPECT_EQ(options->SetWidth(c.side), c.result) << c.side;
    EXPECT_EQ(options->SetHeight(c.side), c.result) << c.side;
    LONG w = 0, h = 0;
    options->GetWidth(&w);
    options->GetHeight(&h);
    EXPECT_EQ(w, c.kept) << c.side;
    EXPECT_EQ(h, c.kept) << c.side;
  }
}

TEST(ExportSettings, GettersRefuseANullOutput) {
  SOptions options;
  EXPECT_EQ(options->GetExportType(nullptr), E_POINTER);
  EXPECT_EQ(options->GetSizePreset(nullptr), E_POINTER);
  EXPECT_EQ(options->GetWidth(nullptr), E_POINTER);
  EXPECT_EQ(options->GetHeight(nullptr), E_POINTER);
  EXPECT_EQ(options->GetColorDepth(nullptr), E_POINTER);
  EXPECT_EQ(options->GetJpegQuality(nullptr), E_POINTER);
  EXPECT_EQ(options->GetView(nullptr), E_POINTER);
  EXPECT_EQ(options->GetIncludeGeometry(nullptr), E_POINTER);
  EXPECT_EQ(options->GetCaption(nullptr), E_POINTER);
  EXPECT_EQ(options->Clone(nullptr), E_POINTER);
  EXPECT_EQ(options->GetFileName(nullptr, nullptr), E_POINTER);
}

TEST(ExportSettings, TheViewKindAndItsAdjustmentByPlotKind) {
  SOptions options;
  LONG kind = -1;
  // Without a view there is nothing to read, set or adjust, so all three calls answer S_FALSE
  // rather than an error.
  EXPECT_EQ(options->GetViewKind(&kind), S_FALSE);
  EXPECT_EQ(options->SetViewKind(3), S_FALSE);
  EXPECT_EQ(options->AdjustViewForKind(1), S_FALSE);
  struct SCase {
    LONG viewKind, plotKind;
    LONG kindAfter;
    uint8_t flagAfter;
  };
  // Only a view of kind 0 for a plot other than a cut plot or a 3D profile
  // changes: flag 0, kind 7.
  for (const SCase c : {SCase{0, 1, 7, 0}, SCase{0, 0, 0, 1}, SCase{0, 9, 0, 1}, SCase{3, 1, 3, 1}}) {
    CPlotViewRecord* view = CPlotViewRecord::Create();
    // The flag starts at 1 so that clearing it is visible. For view kind 0 and plot kind 1 the
    // result is kind 7 with flag 0; with view kind 3 the same plot kind leaves both alone.
    view->flag = 1;
    options->SetImageSettings(view);
    // The options hold a reference of their own, so the one from Create can go at once and the
    // view stays usable through imageSettings.
    view->Release();
    ASSERT_EQ(options->SetViewKind(c.viewKind), S_OK);
    ASSERT_EQ(options->AdjustViewForKind(c.plotKind), S_OK);
    options->GetViewKind(&kind);
    EXPECT_EQ(kind, c.kindAfter) << c.viewKind << " " << c.plotKind;
    EXPECT_EQ(options->imageSettings->flag, c.flagAfter) << c.viewKind << " " << c.plotKind;
  }
}

TEST(ExportSettings, ViewsAreHeldWithReferencesOfTheirOwn) {
  SOptions options;
  CPlotViewRecord* view = CPlotViewRecord::Create();
  ASSERT_EQ(options->SetView(view), S_OK);
  // One reference comes from Create and one from the options.
  EXPECT_EQ(view->refCount, 2u);
  IDispatch* got = nullptr;
  ASSERT_EQ(options->GetView(&got), S_OK);
  EXPECT_EQ(got, static_cast<IDispatch*>(view));
  // GetView adds a reference for the caller, who has to release it; without the Release below the
  // count would not get back to 1.
  EXPECT_EQ(view->refCount, 3u);
  got->Release();
  // Setting null drops the reference the options held, leaving only the one from Create.
  ASSERT_EQ(options->SetView(nullptr), S_OK);
  EXPECT_EQ(view->refCount, 1u);
  view->Release();
}

TEST(ExportSettings, CloneAndCopyFromTakeEveryField) {
  SOptions source;
  source->SetExportType(2);
  // The custom preset has to come before the sides: under a fixed preset SetWidth and SetHeight
  // would return S_FALSE and store nothing.
  source->SetSizePreset(5);
  source->SetWidth(700);
  source->SetHeight(300);
  source->SetColorDepth(3);
  source->SetJpegQuality(60);
  source->SetIncludeGeometry(1);
  source->caption = L"shot";
  source->file.mode = 1;
  source->file.root = L"D:\\proj";
  source->file.path = L"\\out\\a.wrl";
  CPlotViewRecord* view = CPlotViewRecord::Create();
  view->orientation = 8;
  source->SetImageSettings(view);
  view->Release();

  IQVExportOptions* copy = nullptr;
  ASSERT_EQ(source->Clone(&copy), S_OK);
  // The cast gives access to the fields, which the interface does not expose. The clone arrives
  // with a single reference, released through copy at the end.
  auto* clone = static_cast<CQVExportOptions*>(copy);
  EXPECT_EQ(clone->refCount, 1u);
  // Both ways of copying are held to the same list, so a field added to the options needs a value
  // above and a line here.
  auto same = [&](const CQVExportOptions& o) {
    EXPECT_EQ(o.exportType, 2);
    EXPECT_EQ(o.sizePreset, 5);
    EXPECT_EQ(o.width, 700);
    EXPECT_EQ(o.height, 300);
    EXPECT_EQ(o.colorDepth, 3);
    EXPECT_EQ(o.jpegQuality, 60);
    EXPECT_EQ(o.includeGeometry, 1);
    EXPECT_EQ(o.caption, L"shot");
    EXPECT_EQ(o.file.mode, 1);
    EXPECT_EQ(o.file.root, L"D:\\proj");
    EXPECT_EQ(o.file.path, L"\\out\\a.wrl");
    // A failed ASSERT leaves only this lambda, which is enough to keep the next line from reading
    // through a null view.
    ASSERT_NE(o.imageSettings, nullptr);
    EXPECT_EQ(o.imageSettings->orientation, 8);
  };
  same(*clone);
  EXPECT_NE(clone->imageSettings, source->imageSettings);  // a view of its own

  // CopyFrom copies into the view it holds already.
  SOptions target;
  CPlotViewRecord* own = CPlotViewRecord::Create();
  target->SetImageSettings(own);
  ASSERT_EQ(target->CopyFrom(copy), S_OK);
  same(*target.p);
  // The same pointer with the new orientation shows that the contents were copied and the view was
  // not replaced.
  EXPECT_EQ(target->imageSettings, own);
  EXPECT_EQ(target->CopyFrom(nullptr), E_POINTER);
  own->Release();
  copy->Release();
}

TEST(ExportSettings, TheStoredFormIsUnchanged) {
  // A record as stored before the output file became a project-relative
  // path: type, preset, width, height, depth, quality, the name, the flag,
  // then the view record. Loaded and stored again, byte for byte.
  SOptions original;
  original->SetImageSettings(CPlotViewRecord::Create());
  // Drops the reference from Create; the options keep the view alive with theirs.
  original->imageSettings->Release();
  original->exportType = 0;
  original->file.path = L"C:\\work\\proj\\Cut Plot 1.bmp";
  original->includeGeometry = 1;
  std::vector<uint8_t> stored;
  {
    // The inner scope ends the archive before the bytes are examined.
    CArchive ar(stored);
    original->Serialize(ar, 302);
  }
  // The name sits after six 32-bit fields as a framework string.
  const std::wstring name = L"C:\\work\\proj\\Cut Plot 1.bmp";
  // Six fields of 4 bytes make 24, the string prefix takes 4 more, and each character takes 2. The
  // 27 characters here end at byte 82, and the flag and view record must follow.
  ASSERT_GT(stored.size(), 24u + 4u + 2 * name.size());
  EXPECT_EQ(stored[24], 0xFF);
  // The length fits in one byte, the last of the prefix, so the text starts at byte 28.
  EXPECT_EQ(stored[27], name.size());
  EXPECT_EQ(stored[28], 'C');
  SOptions loaded;
  CArchive in{std::span<const uint8_t>(stored)};
  loaded->Serialize(in, 302);
  // Loading must use up exactly what storing wrote; a leftover byte would mean the two directions
  // disagree on the layout.
  EXPECT_EQ(in.GetBytesLeft(), 0u);
  EXPECT_EQ(loaded->file.path, name);
  std::vector<uint8_t> again;
  {
    CArchive ar(again);
    loaded->Serialize(ar, 302);
  }
  EXPECT_EQ(again, stored);
}

TEST(ExportSettings, TheDispatchTableReachesTheSlots) {
  ASSERT_EQ(S_OK, qv::test::RegisterPostTypeLib());
  SOptions options;
  OLECHAR name[] = u"GetWidth";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(S_OK, options->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id));
  EXPECT_EQ(id, 11);
  VARIANT preset;
  VariantInit(&preset);
  preset.vt = VT_I4;
  preset.lVal = 3;
  DISPPARAMS one{&preset, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  // Member 10 takes the preset. Preset 3 is 1280 by 1024, so the 1024 that member 13 returns below
  // is the height, delivered through the result variant.
  ASSERT_EQ(S_OK, options->Invoke(10, IID_IUnknown, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(S_OK, options->Invoke(13, IID_IUnknown, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 1024);
  OLECHAR adjust[] = u"AdjustViewForKind";
  names[0] = adjust;
  ASSERT_EQ(S_OK, options->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id));
  EXPECT_EQ(id, 31);
}

// --- the output file through the document ---

class ExportFile : public qvtest::DocTest {
 protected:
  std::wstring Stored(const std::string& name) const { return qv::to_stored_path(folder_ + "/" + name); }
  // Makes the document on first use and returns the same one afterwards, so setting and getting
  // the name see one project folder.
  IUnknown* Doc() {
    if (doc_ == nullptr) {
      doc_ = MakeDoc();
      qvtest::FakeProject* project = MakeProject();
      project->folder = Stored("proj");
      doc_->SetProject(project);
    }
    return static_cast<IPostDoc*>(doc_);
  }
};

TEST_F(ExportFile, TheNameIsKeptRelativeToTheProjectFolder) {
  // Only proj/out is created; proj/missing is left out on purpose for the second half of the test.
  std::filesystem::create_directories(folder_ + "/proj/out");
  SOptions options;
  const qv::Bstr name(Stored("proj/out/a.jpg"));
  ASSERT_EQ(options->SetFileName(name.get(), Doc()), S_OK);
  // The project folder is cut off and the leading backslash stays, so reading the name back only
  // has to put the folder in front again.
  EXPECT_EQ(options->file.path, L"\\out\\a.jpg");
  qv::Bstr path;
  ASSERT_EQ(options->GetFileName(Doc(), path.out()), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(path.get()), Stored("proj/out/a.jpg"));
  // A folder that cannot take the file sends it to the project folder.
  const qv::Bstr missing(Stored("proj/missing/b.jpg"));
  options->SetFileName(missing.get(), Doc());
  qv::Bstr moved;
  ASSERT_EQ(options->GetFileName(Doc(), moved.out()), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(moved.get()), Stored("proj/b.jpg"));
}

// --- the project file set ---

struct SFiles {
  CProjectFiles* p = CProjectFiles::Create();
  ~SFiles() { p->Release(); }
  CProjectFiles* operator->() const { return p; }
  // Reads any of the text getters through a member pointer. The result code is dropped and a null
  // text becomes an empty string, so callers cannot tell the two apart.
  std::wstring Get(HRESULT (IQVProjectFiles::*getter)(BSTR*)) const {
    qv::Bstr text;
    (p->*getter)(text.out());
    return text.get() != nullptr ? qv::bstr_to_wstring(text.get()) : std::wstring();
  }
};

TEST(ProjectFiles, AProjectFileGivesTheNamesOfItsKinds) {
  SFiles files;
  // The model path comes first, the project file second. Result names keep the project's folder
  // and stem and change the extension: p.cnf gives p.fld.
  ASSERT_TRUE(files->Init(L"C:\\a\\model\\pipe.SLDPRT", L"C:\\a\\proj\\p.cnf"));
  EXPECT_EQ(files->valid, 1);
  EXPECT_EQ(files.Get(&IQVProjectFiles::GetResultsFile), L"C:\\a\\proj\\p.fld");
  EXPECT_EQ(files->Name(kGoalsFile), L"C:\\a\\proj\\p.goals");
  EXPECT_EQ(files->Name(kCptFile), L"C:\\a\\proj\\p.cpt");
  EXPECT_EQ(files.Get(&IQVProjectFiles::GetFbdFile), L"C:\\a\\proj\\p.fbd");
  EXPECT_EQ(files.Get(&IQVProjectFiles::GetProjectFolder), L"C:\\a\\proj");
  EXPECT_EQ(files.Get(&IQVProjectFiles::GetProjectFile), L"C:\\a\\proj\\p.cnf");
  EXPECT_EQ(files.Get(&IQVProjectFiles::GetModelFileName), L"pipe.SLDPRT");
  EXPECT_EQ(files->Name(kModelFolder), L"C:\\a\\model");
  EXPECT_EQ(files.Get(&IQVProjectFiles::GetModelPath), L"C:\\a\\model\\pipe.SLDPRT");
  EXPECT_EQ(files->GetProjectFolder(nullptr), E_POINTER);
}

// Init needs an extension on the model path; when it fails, the names read as empty. Bare file
// names are accepted, and their folder becomes a single point.
TEST(ProjectFiles, AModelPathWithoutAPointLeavesStatus2AndNoValidSet) {
  SFiles files;
  EXPECT_FALSE(files->Init(L"C:\\a\\model\\pipe", L"C:\\a\\proj\\p.cnf"));
  EXPECT_EQ(files->status, 2);
  EXPECT_EQ(files->valid, 0);
  EXPECT_EQ(files->Name(kFldFile), L"");
  SFiles bare;
  EXPECT_TRUE(bare->Init(L"pipe.step", L"p.cnf"));
  EXPECT_EQ(bare->Name(kModelFolder), L".");
  EXPECT_EQ(bare->Name(kProjectFolder), L".");
}

TEST(ProjectFiles, LinkedPathsResolveAgainstTheModelFolder) {
  struct SCase {
    const wchar_t* linked;
    const wchar_t* resolved;
  };
  const SCase cases[] = {
      {L"*proj\\p.cnf", L"C:\\a\\proj\\p.cnf"},  // one '*': the parent of the model folder
      {L"**p.cnf", L"C:\\p.cnf"},
      {L"proj\\p.cnf", L"C:\\a\\model\\proj\\p.cnf"},
      {L"D:\\x\\p.cnf", L"D:\\x\\p.cnf"},
      {L"\\x\\p.cnf", L"\\x\\p.cnf"},
  };
  for (const SCase& c : cases) EXPECT_EQ(ResolveLinkedPath(L"C:\\a\\model", c.linked), c.resolved) << c.linked;
}

TEST(ProjectFiles, TheHostVersionTextFromItsRevision) {
  struct SCase {
    const wchar_t* revision;
    HRESULT result;
    const wchar_t* text;
  };
  // The year is 1992 plus the first number, so 14 gives 2006 and 25 gives 2017. The second number
  // is the service pack, left out when it is zero or absent. Text without a leading number gives
  // S_FALSE.
  const SCase cases[] = {
      {L"14.3.0", S_OK, L"SolidWorks 2006 SP3"},
      {L"1.0.0", S_OK, L"SolidWorks 1993"},  // no service pack
      {L"25", S_OK, L"SolidWorks 2017"},
      {L"beta", S_FALSE, nullptr},
  };
  // One host serves all the cases, with its revision text changed each time; the file set is new
  // per case, so no earlier answer can carry over.
  auto* host = new post_test::FakeHostApp();
  for (const SCase& c : cases) {
    SFiles files;
    files->SetHostApp(host);
    host->revisionText = c.revision;
    qv::Bstr text;
    EXPECT_EQ(files->GetHostVersion(text.out()), c.result) << c.revision;
    if (c.text != nullptr) {
      EXPECT_EQ(qv::bstr_to_wstring(text.get()), c.text);
    }
  }
  SFiles unbound;
  qv::Bstr none;
  EXPECT_EQ(unbound->GetHostVersion(none.out()), S_FALSE);
  // A host that cannot give its revision is answered like no host at all, with S_FALSE, yet
  // SetHostValue still succeeds on that set.
  host->revisionFails = true;
  SFiles failing;
  failing->SetHostApp(host);
  EXPECT_EQ(failing->GetHostVersion(none.out()), S_FALSE);
  EXPECT_EQ(failing->SetHostValue(7), S_OK);
  host->Release();
}

}  // namespace

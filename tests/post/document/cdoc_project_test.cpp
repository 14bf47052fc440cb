// Setting the project: its steps, the reference it takes over, the default
// vector length, the project-files object, the document journal
// "qvpost.txt" that a new project empties, and the materials selection.
#include "hostapi/ISubstanceDB.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/document/ProjectFiles.h"
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;
using qvtest::FakeProject;

TEST_F(DocTest, SetProjectTakesOverTheReferenceAndANullProjectClearsResultsAndProject) {
  CDoc* doc = MakeDoc();
  FakeProject* project = MakeProject();
  // SetProject consumes the reference that came from MakeProject. This extra one keeps the project
  // alive after the document lets go, so its count can still be read.
  project->AddRef();  // the test's own
  ASSERT_EQ(doc->SetProject(project), S_OK);
  EXPECT_EQ(project->references(), 2u);  // the test's and the document's, no more
  EXPECT_EQ(doc->GetProjectInterface(), project);
  // Set by hand in place of a real load; clearing the project has to reset both.
  doc->m_resultsLoaded = doc->m_resultsDataLoaded = 1;

  ASSERT_EQ(doc->SetProject(nullptr), S_OK);
  EXPECT_EQ(doc->GetProjectInterface(), nullptr);
  EXPECT_EQ(doc->m_resultsLoaded, 0);
  EXPECT_EQ(doc->m_resultsDataLoaded, 0);
  EXPECT_EQ(project->references(), 1u);
  // Starts non-null to show that the out pointer is cleared although the answer is S_FALSE.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(doc->GetProject(&out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(doc->GetProject(nullptr), E_POINTER);
  doc->Release();
  project->Release();
}

TEST_F(DocTest, GetProjectAndGetProjectFilesHandOutNewReferences) {
  CDoc* doc = MakeDoc();
  FakeProject* project = MakeProject();
  doc->SetProject(project);
  void* out = nullptr;
  ASSERT_EQ(doc->GetProject(&out), S_OK);
  // The out parameter is untyped, so the exact interface matters: with several bases, a pointer to
  // another one could have a different address.
  EXPECT_EQ(out, static_cast<IQVProject*>(project));
  static_cast<IUnknown*>(out)->Release();

  void* files = nullptr;
  ASSERT_EQ(doc->GetProjectFiles(&files), S_OK);
  BSTR folder = nullptr;
  ASSERT_EQ(static_cast<IQVProjectFiles*>(files)->GetProjectFolder(&folder), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(folder), project->folder);
  // The text is the caller's own copy and is freed here, as is the reference to the files object
  // below.
  SysFreeString(folder);
  BSTR name = nullptr;
  EXPECT_EQ(static_cast<IQVProjectFiles*>(files)->GetName(14, &name), E_INVALIDARG);
  static_cast<IUnknown*>(files)->Release();
  EXPECT_EQ(doc->GetProjectFiles(nullptr), E_POINTER);
  EXPECT_EQ(doc->GetProjectFolder(), project->folder);
  doc->Release();
}

TEST_F(DocTest, TheDefaultVectorLengthIsHalfTheProjectLengthWhenThatIsSensible) {
  struct Case {
    double length;
    double expected;  // the cell-size scale is 0.25
  } cases[] = {{3.0, 1.5}, {0.0, 0.25}, {-3.0, 0.25}, {1e6, 0.25}, {1e-7, 0.25}, {2e-7, 1e-7}, {999999.0, 499999.5}};
  // Half the length is taken only strictly between the limits: 3.0 gives 1.5, 2e-7 gives 1e-7 and
  // 999999 gives 499999.5. At 1e-7 and 1e6 themselves, and for zero or a negative length, the
  // cell-size scale 0.25 is used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CDoc* doc = MakeDoc();
    // Set before the project, so that the fallback value is in place whenever the length is worked
    // out.
    doc->m_cellSizeScale = 0.25f;
    FakeProject* project = MakeProject();
    project->length = c.length;
    doc->SetProject(project);
    double length = 0;
    ASSERT_EQ(doc->GetDefaultVectorLength(&length), S_OK);
    // The expected value goes through float because the length comes back with float precision.
    // For 1e-7 the nearest float differs from the double, and a direct comparison would fail.
    EXPECT_DOUBLE_EQ(length, static_cast<double>(static_cast<float>(c.expected)));
    doc->Release();
  }
}

TEST_F(DocTest, WithoutTheVariableNoJournalIsWritten) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  // 0 means that no line was written; with a journal the same call answers 1.
  EXPECT_EQ(doc->Journal("step\n"), 0);
  doc->Release();
  EXPECT_FALSE(Exists("qvpost.txt"));
}

TEST_F(DocTest, ANewProjectEmptiesTheJournalAndEachLineIsAppended) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  {
    // The inner block closes the stream, so the old text is on disk before the document opens the
    // same file.
    std::ofstream old(folder_ + "/qvpost.txt");
    old << "from an earlier session\n";
  }
  CDoc* doc = MakeDoc();
  // The variable alone is not enough: before a project is set there is no document journal, and
  // the line is dropped.
  EXPECT_EQ(doc->Journal("before a project\n"), 0);
  doc->SetProject(MakeProject());
  EXPECT_EQ(Read("qvpost.txt"), "");
  EXPECT_EQ(doc->Journal("one\n"), 1);
  EXPECT_EQ(doc->Journal("two"), 1);
  // Nothing is added between or after the lines, so whoever writes one must supply its line break.
  EXPECT_EQ(Read("qvpost.txt"), "one\ntwo");
  doc->Release();
}

// The materials browser and the substance database of the fake project.
class Browser : public qv::ComObject<IQVMaterialsBrowser> {
 public:
  bool accept = true;
  int32_t type = 0;
  std::u16string chosen = u"Water";
  std::u16string seen;
  // Fills the name and the type even when the choice is not accepted. The caller therefore has to
  // look at the accepted flag, not at the result, and still owns the returned text.
  HRESULT Browse(int32_t category, BSTR current, BSTR* out, int32_t* t, int16_t* accepted) override {
    EXPECT_EQ(category, 12);
    seen = current ? current : u"";
    *out = SysAllocString(chosen.c_str());
    *t = type;
    *accepted = accept ? 1 : 0;
    return S_OK;
  }
};

class Collection : public qv::ComObject<ISubstanceCollection> {
 public:
  std::wstring id;
  // An unknown identifier gives S_OK with a null item, so a search has to test the pointer. A
  // found item carries a reference for the caller.
  HRESULT GetItem(const std::wstring& wanted, IUnknown** item) override {
    *item = nullptr;
    if (wanted == id) {
      *item = this;
      AddRef();
    }
    return S_OK;
  }
};

class Substances : public qv::ComObject<ISubstanceDB> {
 public:
  HRESULT GetGases(ISubstanceCollection** c) override { return give(gases, c); }
  HRESULT GetLiquids(ISubstanceCollection** c) override { return give(liquids, c); }
  // Answers S_OK with a null collection, as four of the six getters do. Code that walks through
  // the categories must cope with that.
  HRESULT GetSolids(ISubstanceCollection** c) override { return give(nullptr, c); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection** c) override { return give(nullptr, c); }
  HRESULT GetRealGases(ISubstanceCollection** c) override { return give(nullptr, c); }
  HRESULT GetCompressibleLiquids(ISubstanceCollection** c) override { return give(nullptr, c); }
  // Each collection begins with the one reference of this object, which the destructor releases;
  // the getters add another for each caller.
  Collection* gases = new Collection;
  Collection* liquids = new Collection;
  ~Substances() override {
    gases->Release();
    liquids->Release();
  }

 private:
  static HRESULT give(Collection* c, ISubstanceCollection** out) {
    *out = c;
    if (c) c->AddRef();
    return S_OK;
  }
};

class MaterialsProject : public FakeProject {
 public:
  Browser* browser = new Browser;
  Substances* substances = new Substances;
  // Starts at -1 so that the argument passed to SetMaterial can be told from a call that never
  // came.
  int32_t set_arg = -1;
  std::u16string set_name;
  ~MaterialsProject() override {
    browser->Release();
    substances->Release();
  }
  HRESULT GetMaterialsBrowser(IQVMaterialsBrowser** out) override {
    *out = browser;
    browser->AddRef();
    return S_OK;
  }
  HRESULT GetEngineeringDatabase(IUnknown** out) override {
    *out = static_cast<ISubstanceDB*>(substances);
    substances->AddRef();
    return S_OK;
  }
  HRESULT SetMaterial(int32_t arg, BSTR name) override {
    set_arg = arg;
    set_name = name ? name : u"";
    return S_OK;
  }
};

TEST_F(DocTest, SelectMaterialReplacesTheNameAndHandsItToTheProject) {
  CDoc* doc = MakeDoc();
  auto* project = new MaterialsProject;
  // The document now owns the project. The raw pointer stays usable in the test just as long as
  // the document holds it.
  doc->SetProject(project);
  BSTR name = SysAllocString(u"Air");
  LONG type = -1;
  EXPECT_EQ(doc->SelectMaterial(nullptr, &type, 0), E_POINTER);
  EXPECT_EQ(doc->SelectMaterial(&name, nullptr, 0), E_POINTER);
  // The 7 is not interpreted here: it has to arrive unchanged as the first argument of the
  // project's SetMaterial.
  ASSERT_EQ(doc->SelectMaterial(&name, &type, 7), S_OK);
  EXPECT_EQ(project->browser->seen, u"Air");
  // The old text "Air" has been exchanged for a new one through the pointer. The variable still
  // belongs to the test, which frees it at the end.
  EXPECT_EQ(qv::bstr_to_wstring(name), L"Water");
  EXPECT_EQ(type, 0);
  EXPECT_EQ(project->set_arg, 7);
  EXPECT_EQ(project->set_name, u"Water");

  // Cancelling leaves the name and the type as they were.
  project->browser->accept = false;
  // The browser still returns "Oil" when it is cancelled, so an unchanged "Water" proves that the
  // returned name was discarded.
  project->browser->chosen = u"Oil";
  EXPECT_EQ(doc->SelectMaterial(&name, &type, 0), S_FALSE);
  EXPECT_EQ(qv::bstr_to_wstring(name), L"Water");
  EXPECT_EQ(type, 0);
  SysFreeString(name);
  doc->Release();
}

TEST_F(DocTest, ADatabaseItemMustBeInTheSubstanceDatabase) {
  CDoc* doc = MakeDoc();
  auto* project = new MaterialsProject;
  doc->SetProject(project);
  // A non-zero type makes the chosen text a database identifier that is looked up. With type 0, as
  // in the test before, "Water" was accepted although no collection held it.
  project->browser->type = 4;
  project->browser->chosen = u"{ID-1}";
  // Stored among the liquids and not the gases, so the search has to go past the first collection.
  project->substances->liquids->id = L"{ID-1}";
  BSTR name = nullptr;
  LONG type = 0;
  ASSERT_EQ(doc->SelectMaterial(&name, &type, 1), S_OK);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(project->set_name, u"{ID-1}");

  project->browser->chosen = u"{ID-2}";
  // Cleared so that an empty name afterwards shows that the project was not given the unknown
  // item.
  project->set_name.clear();
  EXPECT_EQ(doc->SelectMaterial(&name, &type, 1), S_FALSE);  // with the "cannot load" message
  EXPECT_TRUE(project->set_name.empty());
  SysFreeString(name);
  doc->Release();
}

}  // namespace

namespace {

TEST_F(DocTest, SetProjectTellsTheApplicationThatADocumentGotAProject) {
  CDoc* doc = MakeDoc();
  // A variable of the whole program, so it is reset before the test and again at its end to keep
  // other tests independent.
  fieldLinksPending = 0;
  doc->SetProject(nullptr);
  EXPECT_EQ(fieldLinksPending, 0);
  doc->SetProject(MakeProject());
  EXPECT_EQ(fieldLinksPending, 1);
  fieldLinksPending = 0;
  doc->Release();
}

TEST_F(DocTest, SetConfigurationMovesTheDocumentAndConsumesTheArgument) {
  CDoc* doc = MakeDoc();
  doc->SetProject(MakeProject());
  qvtest::FakeConfiguration cooled;
  cooled.name = L"Cooled";
  // SetConfiguration consumes one reference. Without this the document would take over the one
  // that belongs to the test.
  cooled.AddRef();  // the reference handed over
  ASSERT_EQ(doc->SetConfiguration(&cooled), S_OK);
  // Back to the fixture's own reference, so the document released the earlier configuration when
  // it moved.
  EXPECT_EQ(config_.refs, 1u);  // the old one let go
  EXPECT_EQ(cooled.refs, 2u);   // the test's and the document's
  EXPECT_EQ(doc->GetConfiguration(), &cooled);
  void* files = nullptr;
  ASSERT_EQ(doc->GetProjectFiles(&files), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(static_cast<IQVProjectFiles*>(files)->GetName(kConfigurationName, &name), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(name), L"Cooled");
  SysFreeString(name);
  static_cast<IUnknown*>(files)->Release();
  doc->Release();
  // The configuration lives on the stack, so the document must have dropped its reference before
  // this function ends.
  EXPECT_EQ(cooled.refs, 1u);
}

}  // namespace

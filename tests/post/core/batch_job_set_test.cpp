// The batch job set over a stand-in of the main add-in's task-list
// collection: lists by group and number, the saved copy put back or
// dropped, and the run of every configuration's enabled lists.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cad/post_dialogs_server.h"
#include "platform/com/variant.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/BatchTaskList.h"
#include "post/document/doc_fixture.h"

namespace {

using qvtest::DocTest;

// IDispatch of the stand-ins: no type information.
#define QV_TEST_NO_DISPATCH                                                                                \
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                         \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                            \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }            \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {         \
    return E_NOTIMPL;                                                                                      \
  }

// A configuration of the add-in: its name.
class FakeNamed : public qv::ComObject<IQVNamedObject> {
 public:
  explicit FakeNamed(std::wstring name) : m_name(std::move(name)) {}
  QV_TEST_NO_DISPATCH
  HRESULT GetName(BSTR* name) override {
    *name = qv::bstr_from_wstring(m_name);
    return S_OK;
  }

 private:
  std::wstring m_name;
};

// A project that names its configuration, as the lists' project objects
// do.
class NamedProject : public qvtest::FakeProject, public IQVNamedObject {
 public:
  explicit NamedProject(std::wstring name) : m_name(std::move(name)) {}
  // Adds the name interface to those of FakeProject, which answers every other request. The
  // reference is counted on the one shared object.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out != nullptr && iid == IID_IQVNamedObject) {
      *out = static_cast<IQVNamedObject*>(this);
      AddRef();
      return S_OK;
    }
    return FakeProject::QueryInterface(iid, out);
  }
  // Both bases declare the reference counting, so it is passed to FakeProject: one count serves
  // the object through either interface.
  ULONG AddRef() override { return FakeProject::AddRef(); }
  ULONG Release() override { return FakeProject::Release(); }
  QV_TEST_NO_DISPATCH
  HRESULT GetName(BSTR* name) override {
    *name = qv::bstr_from_wstring(m_name);
    return S_OK;
  }

 private:
  std::wstring m_name;
};

class FakeCollection : public qv::ComObject<IQVItemCollection> {
 public:
  std::vector<IDispatch*> items;  // borrowed
  QV_TEST_NO_DISPATCH
  HRESULT Item(VARIANT index, IDispatch** item) override {
    *item = nullptr;
    // The index counts from 1 and must be a VT_I4: with two items, 1 and 2 are valid, 0 and 3 are
    // not. On refusal the output is already null.
    if (index.vt != VT_I4 || index.lVal < 1 || index.lVal > static_cast<LONG>(items.size())) return E_INVALIDARG;
    *item = items[static_cast<size_t>(index.lVal - 1)];
    (*item)->AddRef();
    return S_OK;
  }
  HRESULT Count(LONG* count) override {
    *count = static_cast<LONG>(items.size());
    return S_OK;
  }
};

// A group: its lists and the names it made current, in order.
class FakeGroup : public qv::ComObject<IQVBatchGroupItem> {
 public:
  // The list of names belongs to the test and is shared by all its groups, so it shows the order
  // of the switches across groups.
  FakeGroup(std::vector<std::wstring>* made) : m_made(made) { m_lists = new FakeCollection; }
  ~FakeGroup() override { m_lists->Release(); }
  QV_TEST_NO_DISPATCH
  HRESULT GetLists(IQVItemCollection** lists) override {
    *lists = m_lists;
    m_lists->AddRef();
    return S_OK;
  }
  HRESULT MakeCurrent(IUnknown* object) override {
    // The object comes as a bare IUnknown, so its name is asked through IQVNamedObject. The name
    // is a BSTR that the caller has to free.
    IQVNamedObject* named = nullptr;
    object->QueryInterface(IID_IQVNamedObject, reinterpret_cast<void**>(&named));
    BSTR name = nullptr;
    named->GetName(&name);
    m_made->push_back(qv::bstr_to_wstring(name));
    SysFreeString(name);
    named->Release();
    return S_OK;
  }
  FakeCollection* m_lists;

 private:
  std::vector<std::wstring>* m_made;
};

// The source is its own holder of the current object, so both interfaces share one reference
// count.
class FakeSource : public qv::ComObject<IQVBatchSource, IQVCurrentHolder> {
 public:
  FakeSource() {
    groups = new FakeCollection;
    current = new FakeNamed(L"A");
  }
  ~FakeSource() override {
    groups->Release();
    current->Release();
  }
  QV_TEST_NO_DISPATCH
  HRESULT GetCurrentHolder(IQVCurrentHolder** holder) override {
    *holder = static_cast<IQVCurrentHolder*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetCurrent(IQVNamedObject** out) override {
    *out = current;
    // Without a current object the call still succeeds and gives null, so the caller has to test
    // the pointer and not only the result.
    if (current != nullptr) current->AddRef();
    return S_OK;
  }
  HRESULT GetGroups(IQVItemCollection** out) override {
    *out = groups;
    groups->AddRef();
    return S_OK;
  }
  FakeCollection* groups;
  FakeNamed* current;
};

class BatchJobSet : public DocTest {
 protected:
  // The lists are part of the documents and the collections only borrow them, so the documents are
  // released last, after the set, the groups and the source.
  void TearDown() override {
    if (set_ != nullptr) set_->Release();
    for (FakeGroup* group : groups_) group->Release();
    if (source_ != nullptr) source_->Release();
    for (CDoc* doc : docs_) doc->Release();
    DocTest::TearDown();
  }
  // A document of configuration `name` (its project folder of that name);
  // its batch is the list, appended to group `group`.
  CBRPBatch* AddList(size_t group, const std::wstring& name) {
    // Each configuration gets a folder of its own, where its run log is written. Runs() reads it
    // back by the same name.
    const std::string folder = folder_ + "/" + qv::to_utf8(name);
    std::filesystem::create_directories(folder);
    CDoc* doc = MakeDoc();
    auto* project = new NamedProject(name);
    project->folder = qv::to_stored_path(folder);
    doc->SetProject(project);
    docs_.push_back(doc);
    // Groups are made up to the wanted index: AddList(1, ...) on an empty source makes groups 0
    // and 1. The reference is kept in groups_, while the source's collection only borrows the
    // pointer.
    while (groups_.size() <= group) {
      groups_.push_back(new FakeGroup(&made_));
      source_->groups->items.push_back(groups_.back());
    }
    // The list is the document's own batch object, not a copy, so tests can compare addresses and
    // change it directly.
    groups_[group]->m_lists->items.push_back(static_cast<IBRPBatch*>(&doc->GetBatchTasks()));
    return &doc->GetBatchTasks();
  }
  void Build() {
    set_ = CBatchJobSet::Create();
    ASSERT_EQ(set_->Build(source_), S_OK);
  }
  // How many runs the log of configuration `name` holds.
  size_t Runs(const std::string& name) {
    const std::string log = Read(name + "/brp.log");
    size_t n = 0;
    for (size_t at = log.find("Batch Results Processing"); at != std::string::npos;
         at = log.find("Batch Results Processing", at + 1))
      ++n;
    return n;
  }

  FakeSource* source_ = new FakeSource;
  std::vector<FakeGroup*> groups_;
  std::vector<CDoc*> docs_;
  std::vector<std::wstring> made_;
  CBatchJobSet* set_ = nullptr;
};

TEST_F(BatchJobSet, ItemsAreAddressedByGroupAndNumber) {
  // An index is the group times 100 plus the number, both counted from 1. So 205 is the fifth list
  // of the second group, which is docs_[5], since docs_[0] is the only list of the first group.
  AddList(0, L"A");
  for (int i = 0; i < 5; ++i) AddList(1, L"B");
  Build();
  IBRPBatch* list = nullptr;
  ASSERT_EQ(set_->Item(205, &list), S_OK);
  EXPECT_EQ(list, static_cast<IBRPBatch*>(&docs_[5]->GetBatchTasks()));
  list->Release();
  ASSERT_EQ(set_->Item(101, &list), S_OK);
  EXPECT_EQ(list, static_cast<IBRPBatch*>(&docs_[0]->GetBatchTasks()));
  list->Release();
  // 0 and 100 have number 0, 102 and 206 lie one past the end of their groups, 301 names a third
  // group that does not exist, and -101 is negative.
  for (LONG bad : {0, 100, 102, 206, 301, -101}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(set_->Item(bad, &list), E_INVALIDARG);
    // A failed call clears the output, so the pointer of the earlier success does not remain in
    // it.
    EXPECT_EQ(list, nullptr);
  }
  EXPECT_EQ(set_->Item(101, nullptr), E_INVALIDARG);
  IUnknown* source = nullptr;
  EXPECT_EQ(set_->Source(&source), S_OK);
  // The source is given back with a reference of its own, which the caller releases.
  EXPECT_EQ(source, static_cast<IQVBatchSource*>(source_));
  source->Release();
}

TEST_F(BatchJobSet, RestoreDropsOrPutsBackTheSavedCopies) {
  CBRPBatch* live = AddList(0, L"A");
  live->Update();
  Build();
  ASSERT_EQ(set_->Save(), S_OK);
  IBRPBatch* saved = nullptr;
  ASSERT_EQ(set_->Item(101, &saved), S_OK);
  EXPECT_NE(saved, static_cast<IBRPBatch*>(live));  // the saved copy is read while it exists
  saved->Release();
  // The live list is changed after the save, so that dropping the copy and putting it back would
  // give different results.
  live->Tasks()[0]->enabled = 1;
  live->enabled = 0;
  EXPECT_EQ(set_->Restore(0), S_OK);
  EXPECT_EQ(live->Tasks()[0]->enabled, 1);  // dropped: the live list as it is
  EXPECT_EQ(live->enabled, 0);
  IBRPBatch* item = nullptr;
  ASSERT_EQ(set_->Item(101, &item), S_OK);
  EXPECT_EQ(item, static_cast<IBRPBatch*>(live));
  item->Release();

  // This second save takes the state left above: task 0 enabled, task 2 not, the list itself
  // disabled. The lines after it turn all three round, and Restore(1) has to bring each one back.
  set_->Save();
  live->Tasks()[0]->enabled = 0;
  live->Tasks()[2]->enabled = 1;
  live->enabled = 1;
  EXPECT_EQ(set_->Restore(1), S_OK);
  EXPECT_EQ(live->Tasks()[0]->enabled, 1);  // put back
  EXPECT_EQ(live->Tasks()[2]->enabled, 0);
  EXPECT_EQ(live->enabled, 0);
  EXPECT_EQ(live->notifyChanges, 0);
}

TEST_F(BatchJobSet, RunAllRunsTheCurrentConfigurationFirstThenTheOthersEachMadeCurrent) {
  // The current configuration is "A". Names are compared without case, so "a" in the second group
  // counts as the current one too, and only the first match, "A", runs. The logs stay apart
  // because the folder names differ in case.
  AddList(0, L"A");
  AddList(0, L"b");
  CBRPBatch* disabled = AddList(1, L"C");
  AddList(1, L"B");
  AddList(1, L"a");  // a second list of the current configuration: the first one runs
  // A disabled list is passed over completely: it has no run, and its configuration is not made
  // current either.
  disabled->enabled = 0;
  Build();
  EXPECT_EQ(set_->RunAll(), S_OK);
  EXPECT_EQ(Runs("A"), 1u);
  EXPECT_EQ(Runs("a"), 0u);
  EXPECT_EQ(Runs("b"), 1u);
  EXPECT_EQ(Runs("B"), 1u);
  EXPECT_EQ(Runs("C"), 0u);
  // "A" is current at the start and runs without a switch. Then "b" and "B" are each made current
  // for their runs, and the last entry is the return to "A".
  EXPECT_EQ(made_, (std::vector<std::wstring>{L"b", L"B", L"A"}));

  // Without a current object nothing runs.
  source_->current->Release();
  source_->current = nullptr;
  EXPECT_EQ(set_->RunAll(), E_FAIL);
  // Put back because the source's destructor releases the current object without testing for null.
  source_->current = new FakeNamed(L"A");
}

TEST_F(BatchJobSet, AProjectWithoutTaskListsGivesNoJobSet) {
  CDoc* doc = MakeDoc();
  docs_.push_back(doc);
  // Starts as a non-null value, so the null check afterwards shows that the failing call itself
  // cleared the output.
  IUnknown* jobs = reinterpret_cast<IUnknown*>(8);
  EXPECT_EQ(doc->CreateBatchJobSet(&jobs), E_FAIL);  // no project
  EXPECT_EQ(jobs, nullptr);
  doc->SetProject(MakeProject());
  // With a project set the failure is a different one: the project does not offer the task-list
  // source interface.
  EXPECT_EQ(doc->CreateBatchJobSet(&jobs), E_NOINTERFACE);
  EXPECT_EQ(jobs, nullptr);
  // Having no job set is not an error for the dialog call, which still succeeds.
  EXPECT_EQ(doc->ShowBRPDialog(0), S_OK);
  // A group collection that fails part way leaves the set empty.
  AddList(0, L"A");
  // The bad item follows a valid group, so the build fails only after the first group has been
  // read.
  source_->groups->items.push_back(source_->current);  // no group item
  CBatchJobSet* set = CBatchJobSet::Create();
  EXPECT_EQ(set->Build(source_), E_NOINTERFACE);
  IBRPBatch* list = nullptr;
  // 101 would be valid if the first group had been kept, so the refusal proves that the set was
  // emptied.
  EXPECT_EQ(set->Item(101, &list), E_INVALIDARG);
  set->Release();
}

// A project whose task-list collection is the stand-in source.
class SourceProject : public qvtest::FakeProject {
 public:
  explicit SourceProject(IQVBatchSource* source) : m_source(source) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The project does not implement the interface itself but passes on the fake source, with a
    // reference for the caller. The test keeps the source alive.
    if (out != nullptr && iid == IID_IQVBatchSource) {
      *out = m_source;
      m_source->AddRef();
      return S_OK;
    }
    return FakeProject::QueryInterface(iid, out);
  }

 private:
  IQVBatchSource* m_source;
};

TEST_F(BatchJobSet, TheDocumentHandsTheProjectsJobSetToTheBatchDialog) {
  AddList(0, L"A");
  CDoc* doc = MakeDoc();
  docs_.push_back(doc);
  doc->SetProject(new SourceProject(source_));
  IUnknown* jobs = nullptr;
  ASSERT_EQ(doc->CreateBatchJobSet(&jobs), S_OK);
  IBRPBatch* list = nullptr;
  // The returned pointer is used as an IBatchJobSet by a plain cast, without another interface
  // query.
  ASSERT_EQ(static_cast<IBatchJobSet*>(jobs)->Item(101, &list), S_OK);
  EXPECT_EQ(list, static_cast<IBRPBatch*>(&docs_[0]->GetBatchTasks()));
  list->Release();
  jobs->Release();
  theApp.postDialogs = qv::host::create_post_dialogs();
  // Cleared after the dialogs object is made, so that the recorded calls come from the
  // ShowBRPDialog call below.
  qv::host::clear_post_dialogs_calls();
  EXPECT_EQ(doc->ShowBRPDialog(0), S_OK);
  // The pointer is set to null before the release, so theApp keeps no pointer to the released
  // object for the next test.
  std::exchange(theApp.postDialogs, nullptr)->Release();
  const std::vector<std::string> calls = qv::host::post_dialogs_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowBatchDialog jobs"), calls.end());
}

}  // namespace

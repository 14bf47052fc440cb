// The results file summary object: empty until a file is read, the
// record's words through the getters, a bare name refused, a failed second
// read leaving it empty, and the low 16 bits of a short getter.
#include "post/tasks/CResultsInfo.h"

#include "post/document/results_fixture.h"

namespace {

using qvtest::ResultsDocTest;
using qvtest::WithDouble;

class ResultsInfoTest : public ResultsDocTest {
 protected:
  void SetUp() override {
    ResultsDocTest::SetUp();
    // The new object starts with one reference, which info_ owns. It needs doc_, so the base SetUp
    // has to run first.
    info_ = new CResultsInfo(doc_);
  }
  void TearDown() override {
    // Null when a test has already released the object itself.
    if (info_ != nullptr) info_->Release();
    ResultsDocTest::TearDown();
  }
  HRESULT LoadPath(const std::wstring& path) {
    qv::Bstr text(path);
    return info_->Load(text.get());
  }
  CResultsInfo* info_ = nullptr;
};

// Every getter of the interface, writing into a value it returns.
struct SGetter {
  const char* what;
  HRESULT (*call)(IResultsInfo*, double*);
};

// Makes one plain function for each LONG getter, so that it fits the same table as the double
// getters. The LONG starts from the caller's value: if the getter writes nothing, -99.0 goes to
// -99 and back unchanged, and the caller can tell.
template <HRESULT (IResultsInfo::*Get)(LONG*)>
HRESULT LongGetter(IResultsInfo* info, double* out) {
  LONG v = static_cast<LONG>(*out);
  const HRESULT hr = (info->*Get)(&v);
  *out = v;
  return hr;
}
template <HRESULT (IResultsInfo::*Get)(double*)>
HRESULT DoubleGetter(IResultsInfo* info, double* out) {
  return (info->*Get)(out);
}

// Both the empty check and the loaded check walk this table, so a getter added here is covered by
// both. GetInfoPath gives a BSTR, does not fit the signature and is tested on its own.
const SGetter kGetters[] = {
    {"Long9", &LongGetter<&IResultsInfo::GetInfoLong9>},       {"Long8", &LongGetter<&IResultsInfo::GetInfoLong8>},
    {"Double6", &DoubleGetter<&IResultsInfo::GetInfoDouble6>}, {"Long10", &LongGetter<&IResultsInfo::GetInfoLong10>},
    {"Long12", &LongGetter<&IResultsInfo::GetInfoLong12>},     {"Long13", &LongGetter<&IResultsInfo::GetInfoLong13>},
    {"Long11", &LongGetter<&IResultsInfo::GetInfoLong11>},     {"Long14", &LongGetter<&IResultsInfo::GetInfoLong14>},
    {"Double16", &DoubleGetter<&IResultsInfo::GetInfoDouble16>},
    {"Double18", &DoubleGetter<&IResultsInfo::GetInfoDouble18>},
    {"Double20", &DoubleGetter<&IResultsInfo::GetInfoDouble20>},
    {"Double22", &DoubleGetter<&IResultsInfo::GetInfoDouble22>},
    {"Double24", &DoubleGetter<&IResultsInfo::GetInfoDouble24>},
    {"Double26", &DoubleGetter<&IResultsInfo::GetInfoDouble26>},
    {"Short28", &LongGetter<&IResultsInfo::GetInfoShort28>},   {"Short29", &LongGetter<&IResultsInfo::GetInfoShort29>},
    {"Short30", &LongGetter<&IResultsInfo::GetInfoShort30>},   {"Short35", &LongGetter<&IResultsInfo::GetInfoShort35>},
    {"Short36", &LongGetter<&IResultsInfo::GetInfoShort36>},   {"Short31", &LongGetter<&IResultsInfo::GetInfoShort31>},
    {"Short32", &LongGetter<&IResultsInfo::GetInfoShort32>},   {"Short33", &LongGetter<&IResultsInfo::GetInfoShort33>},
};

// An empty object answers S_FALSE and leaves the output as it was. Writing 0 would also be wrong,
// which is why the start value is -99.
void ExpectEmpty(IResultsInfo* info) {
  for (const SGetter& g : kGetters) {
    SCOPED_TRACE(g.what);
    double value = -99.0;
    EXPECT_EQ(g.call(info, &value), S_FALSE);
    EXPECT_EQ(value, -99.0);
  }
  // A made-up pointer that is only compared, never read or freed. It shows that the path output is
  // not even set to null.
  BSTR path = reinterpret_cast<BSTR>(8);
  EXPECT_EQ(info->GetInfoPath(&path), S_FALSE);
  EXPECT_EQ(path, reinterpret_cast<BSTR>(8));
}

TEST_F(ResultsInfoTest, GettersBeforeALoadAnswerFalseAndWriteNothing) { ExpectEmpty(info_); }

TEST_F(ResultsInfoTest, ARecordIsReadThroughTheDocumentsLibrary) {
  const std::string path = WriteResults("r.fld", 321.0, 4.75);
  ASSERT_EQ(LoadPath(qv::from_utf8(path)), S_OK);
  LONG iteration = 0, kind = -1;
  double time = 0.0, xmin = 0.0, xmax = 0.0;
  EXPECT_EQ(info_->GetInfoLong8(&iteration), S_OK);
  EXPECT_EQ(iteration, 321);
  EXPECT_EQ(info_->GetInfoDouble6(&time), S_OK);
  EXPECT_DOUBLE_EQ(time, 4.75);
  EXPECT_EQ(info_->GetInfoLong9(&kind), S_OK);
  EXPECT_EQ(kind, 1);  // a results file
  EXPECT_EQ(info_->GetInfoDouble16(&xmin), S_OK);
  EXPECT_EQ(info_->GetInfoDouble18(&xmax), S_OK);
  // Only the order of the two values is checked, as their size depends on the results file.
  EXPECT_LT(xmin, xmax);
  qv::Bstr text;
  EXPECT_EQ(info_->GetInfoPath(text.out()), S_OK);
  EXPECT_EQ(text.str(), qv::from_utf8(path));
  // After a load no getter may still answer S_FALSE, whatever value it gives.
  for (const SGetter& g : kGetters) {
    SCOPED_TRACE(g.what);
    double value = 0.0;
    EXPECT_EQ(g.call(info_, &value), S_OK);
  }
  LONG dummy = 0;
  EXPECT_EQ(info_->GetInfoLong8(nullptr), E_POINTER);
  EXPECT_EQ(info_->GetInfoPath(nullptr), E_POINTER);
  EXPECT_EQ(info_->GetInfoShort28(&dummy), S_OK);
}

TEST_F(ResultsInfoTest, BothPathFormsAreTakenAndABareNameIsRefused) {
  const std::string path = WriteResults("r.fld", 5.0, 0.0);
  // This load succeeds so that the object holds values when the bare name is refused. ExpectEmpty
  // then shows that the refusal also drops the earlier record.
  EXPECT_EQ(LoadPath(qv::to_stored_path(path)), S_OK);
  EXPECT_EQ(LoadPath(L"r.fld"), S_FALSE);
  ExpectEmpty(info_);
  EXPECT_EQ(LoadPath(L"\\folder\\"), S_FALSE);  // no file name
  EXPECT_EQ(LoadPath(L""), S_FALSE);
}

TEST_F(ResultsInfoTest, ASecondLoadReplacesEveryValueOrLeavesTheObjectEmpty) {
  ASSERT_EQ(LoadPath(qv::from_utf8(WriteResults("a.fld", 10.0, 1.0))), S_OK);
  ASSERT_EQ(LoadPath(qv::from_utf8(WriteResults("b.fld", 20.0, 2.0))), S_OK);
  LONG iteration = 0;
  EXPECT_EQ(info_->GetInfoLong8(&iteration), S_OK);
  // The value is that of the second file, 20, not 10 or a sum.
  EXPECT_EQ(iteration, 20);
  // The missing file must not leave b.fld's values behind, or a caller that ignored S_FALSE would
  // take them for the new file's.
  EXPECT_EQ(LoadPath(qv::from_utf8(folder_ + "/missing.fld")), S_FALSE);
  ExpectEmpty(info_);
}

TEST_F(ResultsInfoTest, AShortGetterPassesTheLow16Bits) {
  const std::string path = folder_ + "/big.fld";
  // 70000 does not fit in 16 bits: 70000 - 65536 = 4464. That is below 32768, so the result is the
  // same whether the low half is read as signed or unsigned.
  qvtest::WriteBytes(path, WithDouble(qvtest::CorpusFile("refined_results.fld"), 102, 116, 70000.0));
  ASSERT_EQ(LoadPath(qv::from_utf8(path)), S_OK);
  LONG value = 0;
  EXPECT_EQ(info_->GetInfoShort28(&value), S_OK);
  EXPECT_EQ(value, 4464);
}

TEST_F(ResultsInfoTest, TheDocumentHandsOutTheObjectThroughItsInterface) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(doc_->CreateResultsInfo(&unknown), S_OK);
  // attach takes over the reference that CreateResultsInfo returned, and the temporary gives it
  // back once `made` holds its own.
  qv::ComPtr<IResultsInfo> made = qv::ComPtr<IUnknown>::attach(unknown).as<IResultsInfo>();
  ASSERT_TRUE(made);
  qv::Bstr path(qv::from_utf8(WriteResults("r.fld", 9.0, 0.0)));
  EXPECT_EQ(made->Load(path.get()), S_OK);
  LONG iteration = 0;
  EXPECT_EQ(made->GetInfoLong8(&iteration), S_OK);
  EXPECT_EQ(iteration, 9);
  // The dual interface answers by name as well.
  qv::ComPtr<IDispatch> dispatch = made.as<IDispatch>();
  ASSERT_TRUE(dispatch);
  // A string object gives the writable buffer that LPOLESTR asks for, so no cast is needed.
  std::u16string name = u"GetInfoLong8";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
}

}  // namespace

namespace {

// A client may keep the object after the document (and its library) went.
TEST_F(ResultsInfoTest, TheObjectMayOutliveItsDocument) {
  // The file has to be read while the document still exists; only the getters are used after it is
  // gone.
  ASSERT_EQ(LoadPath(qv::from_utf8(WriteResults("r.fld", 3.0, 0.0))), S_OK);
  doc_->Release();
  // Cleared so that the base TearDown is not left with a pointer to a released document.
  doc_ = nullptr;
  LONG iteration = 0;
  EXPECT_EQ(info_->GetInfoLong8(&iteration), S_OK);
  EXPECT_EQ(iteration, 3);
  // Released inside the test, so that the object's end also comes after the document's. The null
  // pointer makes TearDown skip its own Release.
  info_->Release();
  info_ = nullptr;
}

}  // namespace

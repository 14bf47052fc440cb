// Attribute instances on the stand-in model's entities: kept in
// post/attributes.json through a temporary name, read back when the model
// opens again, and a file that cannot be read kept aside as .bad.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/cad/host_app.h"
#include "host/cad/host_entities.h"
#include "host/host_fixtures.h"
#include "hostapi/IHostEntity.h"
#include "platform/com/bstr.h"
#include "platform/win/prompt.h"

namespace {

using qv::host::HostApp;
using qv::host::HostDocument;

// Takes attribute instances through a write, close and reopen cycle on a unit box in a temporary
// folder. SetUp writes the box and its project.json and then empties the prompt log, so that
// prompts counted later belong to the test. Definition and Open both work on the shared app_, and
// Stamp joins their results by creating an instance on a face and filling its two parameters. The
// first two tests check the file on disk against the entity store of the opened document; the
// third checks entity identity and selection.
class HostAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    BRepTools::Write(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 1)).Shape(),
                     (folder_.Path() / "box.brep").string().c_str());
    folder_.Write("project.json", R"({"version": 1, "model": "box.brep"})");
    qv::prompt_clear_log();
  }
  HostDocument* Open() {
    std::string error;
    HostDocument* doc = app_->open_document(folder_.Path().string(), &error);
    // A non-fatal check, because ASSERT_NE needs a function that returns void; a null document
    // still reaches the caller.
    EXPECT_NE(doc, nullptr) << error;
    return doc;
  }
  // The registered reference definition.
  qv::ComPtr<IHostAttributeDef> Definition() {
    qv::ComPtr<IHostAttributeDef> def;
    const qv::Bstr name(L"pubCutPlotRefDef"), uuid(L"Uuid"), index(L"Index");
    app_->DefineAttribute(name.get(), def.out());
    VARIANT_BOOL done = VARIANT_FALSE;
    // Both parameters are added before Register, under the names that Stamp asks for and that
    // become the keys of "params" in the JSON.
    def->AddParameter(uuid.get(), kHostAttrParamText, 0.0, 0, &done);
    def->AddParameter(index.get(), kHostAttrParamNumber, 0.0, 0, &done);
    def->Register(&done);
    return def;
  }
  std::filesystem::path File() const { return folder_.Path() / "post" / "attributes.json"; }

  qvhost::test::TempFolder folder_;
  // Declared after folder_, so it is destroyed first and lets go of the host before the folder
  // object goes.
  qv::ComPtr<HostApp> app_ = HostApp::create();
};

// The uuid serves twice, as the instance's name and as the text of its Uuid parameter. A failed
// ASSERT here leaves only this helper, not the calling test.
void Stamp(IHostAttributeDef* def, IDispatch* face, HostDocument* doc, const wchar_t* uuid, double index) {
  qv::ComPtr<IHostAttribute> instance;
  const qv::Bstr name(uuid);
  ASSERT_EQ(def->CreateInstance(face, static_cast<IHostModelDoc*>(doc), name.get(), 1, 1, instance.out()), S_OK);
  qv::ComPtr<IHostAttributeParam> text, number;
  const qv::Bstr u(L"Uuid"), i(L"Index");
  ASSERT_EQ(instance->GetParameter(u.get(), text.out()), S_OK);
  ASSERT_EQ(instance->GetParameter(i.get(), number.out()), S_OK);
  VARIANT_BOOL set = VARIANT_FALSE;
  text->SetText(name.get(), &set);
  EXPECT_EQ(set, VARIANT_TRUE);
  number->SetValue(index, &set);
  EXPECT_EQ(set, VARIANT_TRUE);
}

TEST_F(HostAttributes, AnInstanceIsWrittenAndReadBackWhenTheModelOpensAgain) {
  auto def = Definition();
  HostDocument* doc = Open();
  ASSERT_NE(doc, nullptr);
  IDispatch* face = doc->entities().face(2);
  Stamp(def.get(), face, doc, L"0b1c2d3e-0000-4000-8000-000000000001", 12.0);
  // Nothing has been closed or saved explicitly yet, so the file has to be there as soon as the
  // parameters are set.
  EXPECT_TRUE(std::filesystem::exists(File()));
  EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
  // A second instance of the same definition on the same face is refused.
  qv::ComPtr<IHostAttribute> again;
  const qv::Bstr other(L"other");
  // The name differs from the first instance's, so the refusal rests on the definition and the
  // face, not on a name clash.
  EXPECT_EQ(def->CreateInstance(face, static_cast<IHostModelDoc*>(doc), other.get(), 1, 1, again.out()), E_FAIL);
  app_->close_document(doc);

  doc = Open();
  const auto& instances = doc->entities().store()->instances();
  // Exactly one also shows that the refused instance left nothing in the store.
  ASSERT_EQ(instances.size(), 1u);
  // Compared by key, since the face pointer fetched earlier came from the document that has been
  // closed.
  EXPECT_EQ(instances[0].entity, doc->entities().face_key(2));
  qv::ComPtr<IHostAttribute> found;
  auto* entity = static_cast<IHostEntity*>(doc->entities().face(2));
  ASSERT_EQ(entity->FindAttribute(def.get(), 0, found.out()), S_OK);
  qv::ComPtr<IHostAttributeParam> number;
  const qv::Bstr i(L"Index");
  ASSERT_EQ(found->GetParameter(i.get(), number.out()), S_OK);
  double index = 0.0;
  ASSERT_EQ(number->GetValue(&index), S_OK);
  EXPECT_EQ(index, 12.0);
  // The other faces carry none.
  qv::ComPtr<IHostAttribute> none;
  // S_FALSE is a success code, so SUCCEEDED could not tell this answer from a found attribute; the
  // exact value matters.
  EXPECT_EQ(static_cast<IHostEntity*>(doc->entities().face(3))->FindAttribute(def.get(), 0, none.out()), S_FALSE);
  // Index comes before Uuid although Uuid was added first, so the text does not follow the order
  // of definition. The face number is taken from the key, not assumed to equal the index 2.
  EXPECT_EQ(qv::host::AttributesJson(*doc->entities().store()),
            R"([{"definition":"pubCutPlotRefDef","entity":{"body":0,"face":)" +
                std::to_string(doc->entities().face_key(2).face) +
                R"(,"kind":"face"},"params":{"Index":12.0,"Uuid":"0b1c2d3e-0000-4000-8000-000000000001"}}])");
}

TEST_F(HostAttributes, ACorruptFileIsKeptAsBadAndTheModelStartsWithoutAttributes) {
  // An ofstream does not create missing folders, so post has to exist before the file is written.
  std::filesystem::create_directories(File().parent_path());
  // The JSON breaks off with its array and objects unclosed. The unnamed stream closes at the end
  // of this statement, so the bytes are on disk before Open reads them.
  std::ofstream(File(), std::ios::binary) << R"({"attributes": [{"definition": "x")";
  HostDocument* doc = Open();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->entities().store()->instances().empty());
  EXPECT_FALSE(std::filesystem::exists(File()));
  std::ifstream kept(File().string() + ".bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), R"({"attributes": [{"definition": "x")");
  // Fatal on purpose, as the next line reads entry 0.
  ASSERT_EQ(qv::prompt_log().size(), 1u);
  EXPECT_NE(qv::prompt_log()[0].text.find(L"attributes.json.bad"), std::wstring::npos);
  EXPECT_FALSE(doc->attributes_message().empty());
}

TEST_F(HostAttributes, TheSameFaceIsOneEntityAndTheSelectionHandsItOut) {
  HostDocument* doc = Open();
  ASSERT_NE(doc, nullptr);
  IDispatch* face = doc->entities().face(1);
  // Repeated calls give the same pointer, which is what lets the selected object be compared with
  // face by address below.
  EXPECT_EQ(face, doc->entities().face(1));
  EXPECT_EQ(doc->entities().face(-1), nullptr);
  // A box has six faces, indexes 0 to 5, so 6 is the first one past the end.
  EXPECT_EQ(doc->entities().face(6), nullptr);
  ASSERT_TRUE(doc->entities().select(face, false));
  qv::ComPtr<IHostSelectionMgr> selection;
  ASSERT_EQ(doc->GetSelectionManager(selection.out()), S_OK);
  LONG count = 0, type = 0;
  selection->GetSelectedObjectCount(&count);
  // Selected objects are counted from 1, unlike the faces, which start at 0.
  selection->GetSelectedObjectType(1, &type);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(type, kHostSelFace);
  qv::ComPtr<IDispatch> object;
  ASSERT_EQ(selection->GetSelectedObject(1, object.out()), S_OK);
  EXPECT_EQ(object.get(), face);
  // The planes and the body are entities too; a plane answers its numbers.
  ASSERT_TRUE(doc->entities().select(doc->entities().plane(0), true));
  // The face is still selected: passing true added the plane to the selection, so the count goes
  // from 1 to 2.
  selection->GetSelectedObjectCount(&count);
  EXPECT_EQ(count, 2);
  auto plane = qv::ComPtr<IDispatch>::share(doc->entities().plane(0)).as<IHostFeature>();
  ASSERT_TRUE(plane);
  qv::ComPtr<IUnknown> specific;
  ASSERT_EQ(plane->GetDefinition(specific.out()), S_OK);
  double numbers[12] = {};
  ASSERT_EQ(specific.as<IHostRefPlane>()->GetPlaneNumbers(numbers), S_OK);
  EXPECT_EQ(numbers[8], 1.0) << "the front plane's normal is z";
}

}  // namespace

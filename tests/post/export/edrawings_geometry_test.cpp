// The host model's geometry in the 3-D viewer document, against the
// recording stand-in toolkit: the stand-in host's box in the look of its
// parts, and a scripted host whose assembly, components, documents and
// bodies a test builds (component names with folders, hidden, left-out and
// excluded components, a drawing among the parts, hidden and excluded
// bodies, placements, and the material that each level answers).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/cad/host_body.h"
#include "host/cad/post_controls_server.h"
#include "hostapi/IHostAppearance.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostModelTree.h"
#include "platform/win/wtext.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/core/fake_host_app.h"
#include "post/document/doc_fixture.h"
#include "post/export/EDrawingsExport.h"
#include "post/export/EDrawingsGeometry.h"
#include "post/export/fake_toolkit_log.h"
#include "post/geometry/CFaceDisplayRecord.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/geometry/tess_host_fake.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CRefItem.h"
#include "post/plots/post_automation.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

namespace {

using Look = std::array<double, 9>;

// " look=..." as the stand-in toolkit logs the appearance of a material.
std::string LookText(const Look& values) {
  // The expected text goes through MaterialAppearance, so a test that compares with LookText
  // checks which material was taken. The numbers themselves are held by the tests that spell them
  // out, such as `red` further down.
  const eDAppearance a = MaterialAppearance(values.data());
  std::ostringstream out;
  out << " look=";
  for (int k = 0; k < 3; ++k)
    out << (k ? ";" : "") << a.colors[k].red << "," << a.colors[k].green << "," << a.colors[k].blue;
  return out.str();
}

// Answers IHostAppearance with `look` when it has one.
template <class Base>
class WithLook : public Base, public IHostAppearance {
 public:
  using Base::Base;
  // Empty means that this level has no material: QueryInterface then refuses the interface. A test
  // sets it before the export runs.
  std::optional<Look> look;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IHostAppearance) {
      // This refusal is also what protects GetAppearance, which dereferences `look` without a
      // check: a caller gets the interface only while a look is set.
      if (!look) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      *out = static_cast<IHostAppearance*>(this);
      AddRef();
      return S_OK;
    }
    return Base::QueryInterface(iid, out);
  }
  // Base and IHostAppearance each bring their own AddRef and Release. Overriding both here and
  // passing them to Base keeps a single count, whichever interface pointer the caller holds.
  ULONG AddRef() override { return Base::AddRef(); }
  ULONG Release() override { return Base::Release(); }
  HRESULT GetAppearance(double values[9]) override {
    std::copy(look->begin(), look->end(), values);
    return S_OK;
  }
  HRESULT GetOwner(IUnknown** owner) override {
    *owner = nullptr;
    return E_NOINTERFACE;
  }
};

// The modeler side of a body: the scripted tessellation of its faces; a
// copy owns copied faces (with their tags) that a placement moves.
class ModelerBody final : public qv::ComObject<IHostModelerBody> {
 public:
  // m_inner is built from m_data, not from `data`, which has been moved from by then. This relies
  // on m_data being declared before m_inner, so keep the two members in that order.
  explicit ModelerBody(std::shared_ptr<tessfake::SBody> data)
      : m_data(std::move(data)), m_inner(qv::ComPtr<tessfake::CBody>::attach(new tessfake::CBody(m_data))) {}
  HRESULT GetFirstFace(IHostModelerFace** face) override { return m_inner->GetFirstFace(face); }
  HRESULT GetBodyType(LONG* kind) override { return m_inner->GetBodyType(kind); }
  // Copies the SBody itself and not just the shared pointer. With a shared one, ApplyTransform on
  // the copy would move the host body's own points, and a second export would start from points
  // already moved.
  HRESULT Copy(IHostModelerBody** copy) override {
    *copy = new ModelerBody(std::make_shared<tessfake::SBody>(*m_data));
    return S_OK;
  }
  // The point is a row vector times the 3 x 3 rows in t[0] to t[8], plus the translation in t[9]
  // to t[11]. With the identity and t[9] = 5, (1,0,0) becomes (6,0,0). The scale in t[12] is not
  // applied, and the facets' normals are left as they were.
  HRESULT ApplyTransform(const double t[16], int16_t* done) override {
    for (tessfake::SFace& face : m_data->faces)
      for (tessfake::SFacet& facet : face.facets)
        for (auto& p : facet.point) {
          // The old coordinates are kept aside because p is overwritten one component at a time;
          // without this, the new y would be computed from the new x.
          const double x = p[0], y = p[1], z = p[2];
          for (int r = 0; r < 3; ++r) p[r] = t[r] * x + t[3 + r] * y + t[6 + r] * z + t[9 + r];
        }
    *done = 1;
    return S_OK;
  }
  HRESULT EnumFaces(IHostFaceEnum** faces) override { return m_inner->EnumFaces(faces); }
  HRESULT GetBodyBox(double box[6]) override { return m_inner->GetBodyBox(box); }
  HRESULT GetMassProperties(double, double*) override { return E_NOTIMPL; }
  HRESULT Operations(LONG, IHostModelerBody*, LONG*, IHostBodyEnum**) override { return E_NOTIMPL; }
  HRESULT GetEdgeCount(LONG* count) override { return m_inner->GetEdgeCount(count); }
  HRESULT GetEdges(LONG count, IHostEdge** edges) override { return m_inner->GetEdges(count, edges); }
  HRESULT CreateTessellation(IHostBodyTessellation** tess) override { return m_inner->CreateTessellation(tess); }

 private:
  // Shared with m_inner, so points moved by ApplyTransform are what the face calls forwarded to
  // m_inner then report.
  std::shared_ptr<tessfake::SBody> m_data;
  qv::ComPtr<tessfake::CBody> m_inner;
};

// A host body: a name, a shown state, and one face of one triangle.
class HostBodyBase : public qv::ComObject<IHostBody, IHostFeature> {
 public:
  // The triangle (0,0,0), (1,0,0), (0,1,0) lies in the plane z = 0 and faces +z, which is the
  // n0=(0,0,1) expected in the log. One face per body also means one shell list and one
  // InsertFacets per body.
  explicit HostBodyBase(std::wstring n) : name(std::move(n)), data(std::make_shared<tessfake::SBody>()) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    tessfake::SFace face;
    face.facets.push_back(tessfake::Triangle(a, b, c));
    data->faces.push_back(face);
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The modeler side is a separate object, made anew for each query over the same SBody. A face
    // appearance that a test sets in `data` before the export is therefore seen through it.
    if (iid == IID_IHostModelerBody) {
      *out = static_cast<IHostModelerBody*>(new ModelerBody(data));
      return S_OK;
    }
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT GetName(std::wstring* out) override {
    *out = name;
    return S_OK;
  }
  HRESULT GetFaces(std::vector<IModelFace*>*) override { return E_NOTIMPL; }
  HRESULT GetBox(double*) override { return E_NOTIMPL; }
  HRESULT GetVolume(double*) override { return E_NOTIMPL; }
  HRESULT IsClosed(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeName(BSTR* type) override {
    *type = qv::bstr_from_wstring(L"Body");
    return S_OK;
  }
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT GetDefinition(IUnknown** definition) override {
    *definition = nullptr;
    return E_NOTIMPL;
  }
  // A hidden body is reported to the exporter as a suppressed feature; this answer is the one
  // place where `hidden` takes effect.
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override {
    *suppressed = hidden ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  std::wstring name;
  bool hidden = false;
  std::shared_ptr<tessfake::SBody> data;
};
using HostBody = WithLook<HostBodyBase>;

// Hands out the bodies in the order the test listed them. The vector is taken by value, so the
// enumerator keeps its own references and is not disturbed when a test later changes its list.
class BodyEnum final : public qv::ComObject<IEnumHostBodies> {
 public:
  explicit BodyEnum(std::vector<qv::ComPtr<HostBody>> bodies) : m_bodies(std::move(bodies)) {}
  HRESULT Next(ULONG count, IUnknown** out, ULONG* fetched) override {
    *fetched = 0;
    // Stops at the requested count or at the end of the list, whichever comes first. With three
    // bodies and requests for two, the first call gives two and S_OK, the second gives one and
    // S_FALSE.
    while (*fetched < count && m_next < m_bodies.size()) {
      HostBody* body = m_bodies[m_next++].get();
      // The reference goes to the caller, who has to release it; the enumerator's own one stays in
      // m_bodies.
      body->AddRef();
      // The body has more than one IUnknown among its bases, so the cast names the one to hand
      // out; a direct conversion would be ambiguous.
      out[(*fetched)++] = static_cast<IHostBody*>(body);
    }
    return *fetched == count ? S_OK : S_FALSE;
  }

 private:
  std::vector<qv::ComPtr<HostBody>> m_bodies;
  // The position is never set back. A new pass over the bodies needs a new EnumBodies call, which
  // makes a fresh enumerator.
  size_t m_next = 0;
};

// A model document with its part side (the bodies of a part model).
class ModelDocBase : public post_test::FakeModelDoc, public IHostPartDoc {
 public:
  // The tests use type 1 for a part, 2 for an assembly and 3 for a drawing.
  explicit ModelDocBase(LONG type) : FakeModelDoc(type, L"/tmp/model") {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Only a document of type 1 shows its part side. An assembly or drawing falls through to the
    // base, which is how a test gets a model whose bodies cannot be reached.
    if (iid == IID_IHostPartDoc && type == 1) {
      *out = static_cast<IHostPartDoc*>(this);
      AddRef();
      return S_OK;
    }
    return FakeModelDoc::QueryInterface(iid, out);
  }
  ULONG AddRef() override { return FakeModelDoc::AddRef(); }
  ULONG Release() override { return FakeModelDoc::Release(); }
  // Both selection arguments are ignored and hidden bodies are listed too, so leaving a body out
  // is the decision of the code under test and not of this fake.
  HRESULT EnumBodies(LONG, LONG, IEnumHostBodies** out) override {
    *out = new BodyEnum(bodies);
    return S_OK;
  }
  std::vector<qv::ComPtr<HostBody>> bodies;
};
using ModelDoc = WithLook<ModelDocBase>;

// A node of the scripted assembly tree. It answers from plain fields that a test fills in before
// the export, and GetName returns the name with its folder, so shortening it is left to the
// exporter.
class ComponentBase : public post_test::FakeDispatch<IHostComponent> {
 public:
  ComponentBase(std::wstring n, qv::ComPtr<ModelDoc> m) : name(std::move(n)), model(std::move(m)) {}
  HRESULT GetName(BSTR* out) override {
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT GetChildCount(LONG* count) override {
    *count = static_cast<LONG>(children.size());
    return S_OK;
  }
  // `out` must have room for `count` pointers, and `count` must not exceed what GetChildCount
  // reported, since the index is not checked here. The caller releases each child.
  HRESULT GetChildren(LONG count, IHostComponent** out) override {
    for (LONG i = 0; i < count; ++i) {
      out[i] = children[static_cast<size_t>(i)].get();
      out[i]->AddRef();
    }
    return S_OK;
  }
  // A component without a model answers S_OK with a null document, so callers have to look at the
  // pointer and not just the result.
  HRESULT GetModelDoc(IHostModelDoc** out) override {
    *out = model.get();
    if (model) model->AddRef();
    return S_OK;
  }
  HRESULT GetSuppressed(VARIANT_BOOL* out) override {
    *out = suppressed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetVisible(VARIANT_BOOL* out) override {
    *out = visible ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // These are the component's own bodies, not those in its model document. Components that share
  // one document can therefore hold different bodies.
  HRESULT EnumBodies(LONG, IEnumHostBodies** out) override {
    *out = new BodyEnum(bodies);
    return S_OK;
  }
  HRESULT GetTransform(double t[16]) override {
    std::copy(transform.begin(), transform.end(), t);
    return S_OK;
  }

  std::wstring name;
  qv::ComPtr<ModelDoc> model;
  // The element type is written out because the alias Component is declared only after this class.
  std::vector<qv::ComPtr<WithLook<ComponentBase>>> children;
  std::vector<qv::ComPtr<HostBody>> bodies;
  bool suppressed = false, visible = true;
  // Rows of a 3 x 3 rotation, then the translation, scale and zeros.
  std::array<double, 16> transform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};
using Component = WithLook<ComponentBase>;

class RootConfiguration : public qvtest::FakeConfiguration {
 public:
  // Empty for a part model; GetRootComponent then answers S_FALSE with a null pointer.
  qv::ComPtr<Component> root;
  HRESULT GetRootComponent(IHostComponent** out) override {
    *out = root.get();
    if (!root) return S_FALSE;
    root->AddRef();
    return S_OK;
  }
};

class ExcludingProject : public qvtest::FakeProject {
 public:
  // Exact names, compared as a whole. The tests put a component (\"Left-1\") and a body
  // (\"Excluded\") in this same list.
  std::vector<std::wstring> excluded;
  HRESULT IsExcluded(BSTR name, int16_t* out) override {
    *out = std::find(excluded.begin(), excluded.end(), qv::bstr_to_wstring(name)) != excluded.end() ? 1 : 0;
    return S_OK;
  }
};

// attach takes over the new object's first reference instead of adding one, so the object goes
// away with the last smart pointer to it.
template <class T, class... A>
qv::ComPtr<T> Make(A&&... args) {
  return qv::ComPtr<T>::attach(new T(std::forward<A>(args)...));
}

// The fourth, sixth and eighth values differ (0.5, 0.25, 0.75), so an exporter that mixed up these
// factors would log different colours.
const Look kRed = {1, 0, 0, 0.5, 1, 0.25, 0, 0.75, 0};
const Look kGreen = {0, 1, 0, 1, 1, 1, 0, 0, 0};
const Look kBlue = {0, 0, 1, 1, 1, 0.5, 0, 0.5, 0};

class EDrawingsGeometryTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    toolkit_.Load();
  }
  // Undone against the order of use: the view was built on the document, so it goes before the
  // base class tears the document down. The record was given to the document in Init and is
  // deleted after that, and the toolkit is unloaded last.
  void TearDown() override {
    view_.reset();
    DocTest::TearDown();
    if (record_ != nullptr) CDocMap::DeleteRecord(record_);
    if (project_ != nullptr) project_->Release();
    toolkit_.Unload();
  }
  // A document of `model` (an assembly when `root` is given).
  void Open(ModelDoc* model, qv::ComPtr<Component> root) {
    // The second argument tells the record whether the model is a part (1) or anything else (0).
    record_ = new CDocProjects(model, model->type == 1 ? 1 : 0);
    configuration_.root = std::move(root);
    doc_ = CDoc::CreateObject();
    doc_->Init(record_, &configuration_);
    project_ = new ExcludingProject;
    project_->folder = qv::to_stored_path(folder_);
    // This is the reference that TearDown gives back. It keeps project_ usable for a test that
    // fills `excluded` after Open.
    project_->AddRef();
    doc_->SetProject(project_);
    if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
    // The qualified name calls CComponent's own StartProgress, whatever the document class
    // declares under that name.
    doc_->CComponent::StartProgress();
    view_ = std::make_unique<CModelView>(doc_, nullptr);
  }
  // The model geometry of a new record; the log holds what followed the
  // skeleton.
  int32_t Export(EDrawingsExport& record) {
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failed start
    // the export is still attempted.
    EXPECT_TRUE(record.InitEDrawingsApplication(BindEModelToolkit(), doc_, view_.get(),
                                                qv::from_utf8(folder_ + "/model.bmp")));
    // Both logs are cleared between skeleton and geometry, so Structure() and Positions() cover
    // this one export, also when a test exports twice.
    toolkit_.Clear();
    qv::host::clear_post_controls_calls();
    return ExportCADGeometryToEDrawings(record);
  }
  // The log without the facets' and lines' contents.
  std::vector<std::string> Structure() const {
    std::vector<std::string> lines;
    for (const std::string& line : toolkit_.Lines())
      if (line.rfind("InsertFacets", 0) != 0 && line.rfind("InsertLine", 0) != 0) lines.push_back(line);
    return lines;
  }
  static std::vector<std::string> Positions() {
    std::vector<std::string> positions;
    // The prefix with its space is 17 characters long, so what remains is the bare number, such as
    // \"20\".
    for (const std::string& call : qv::host::post_controls_calls())
      if (call.rfind("ProgressPosition ", 0) == 0) positions.push_back(call.substr(17));
    return positions;
  }

  toolkittest::FakeToolkit toolkit_;
  RootConfiguration configuration_;
  CDocProjects* record_ = nullptr;
  ExcludingProject* project_ = nullptr;
  std::unique_ptr<CModelView> view_;
};

// The tree: "Top/Sub-1" (an assembly) holding "Sub-1/Bracket-1" (a part in
// the component's red), then "Bolt-1" (a part whose component has no
// material: its document's green; its body blue, moved by 5 along x), and
// components that give nothing: a drawing, a hidden one, one left out, one
// the project excludes.
TEST_F(EDrawingsGeometryTest, AnAssemblyMirrorsItsComponentTreeInEachLevelsMaterial) {
  auto top = Make<ModelDoc>(2), subDoc = Make<ModelDoc>(2), bracketDoc = Make<ModelDoc>(1), boltDoc = Make<ModelDoc>(1);
  auto drawing = Make<ModelDoc>(3);
  // Four components share this document, but three of them are not written, so its green may
  // appear once in the log, for Bolt-1.
  boltDoc->look = kGreen;
  auto root = Make<Component>(L"Top", top);
  // The name holds its folder; the log must show just what follows the last slash, \"Sub-1\". The
  // root's own name is not used, as it is written as \"Master\".
  auto sub = Make<Component>(L"Top/Sub-1", subDoc);
  auto bracket = Make<Component>(L"Sub-1/Bracket-1", bracketDoc);
  bracket->look = kRed;
  bracket->bodies = {Make<HostBody>(L"Plate")};
  sub->children = {bracket};
  auto bolt = Make<Component>(L"Bolt-1", boltDoc);
  auto shank = Make<HostBody>(L"Shank");
  shank->look = kBlue;
  bolt->bodies = {shank};
  // Element 9 is the x translation, so the bolt's triangle must arrive with x from 5 to 6.
  bolt->transform[9] = 5.0;
  auto sheet = Make<Component>(L"Sheet-1", drawing);
  auto hidden = Make<Component>(L"Hidden-1", boltDoc), off = Make<Component>(L"Off-1", boltDoc);
  auto left = Make<Component>(L"Left-1", boltDoc);
  hidden->visible = false;
  off->suppressed = true;
  // These components get a body each so that they count in the progress total and would show up in
  // the log if they were written by mistake.
  for (auto* c : {hidden.get(), off.get(), left.get()}) c->bodies = {Make<HostBody>(L"Never")};
  // The drawing stands before the bolt, so the test also shows that skipping a component does not
  // end the walk over its siblings.
  root->children = {sub, sheet, bolt, hidden, off, left};
  Open(top.get(), root);
  // Set after Open, because Open is what creates the project.
  project_->excluded = {L"Left-1"};
  EDrawingsExport record;
  ASSERT_EQ(Export(record), 1);
  const std::vector<std::string> expected = {
      "CreateAssembly Master",
      "CreateSubAssembly Sub-1",
      "Assembly.CreatePart Bracket-1" + LookText(kRed),
      "CreateBody",
      "CreateShellList -1,-1,-1;-1,-1,-1;-1,-1,-1",
      "Part.AddBody",
      "Assembly.CreatePart Bolt-1" + LookText(kGreen),
      "CreateBody" + LookText(kBlue),
      "CreateShellList -1,-1,-1;-1,-1,-1;-1,-1,-1",
      "Part.AddBody",
  };
  // The order matters as well as the content: Bracket-1 has to follow its sub-assembly.
  // \"CreateBody\" without a look is the plate, which has no material, and the -1 values stand for
  // a face without a colour of its own.
  EXPECT_EQ(Structure(), expected) << toolkit_.Log();
  EXPECT_EQ(record.isPart, 0);
  EXPECT_EQ(record.part, nullptr);
  EXPECT_NE(record.assembly, nullptr);
  // Bracket, Bolt and the three components that are never written: five
  // bodies in all, two of them written.
  EXPECT_EQ(Positions(), (std::vector<std::string>{"20", "40"}));
  const auto facets = toolkit_.Lines("InsertFacets");
  ASSERT_EQ(facets.size(), 2u);
  // The index list starts with the number of corners, 3, followed by the corners 0, 1 and 2.
  EXPECT_NE(facets[0].find("index=3,0,1,2 pts=(0,0,0)(1,0,0)(0,1,0) n0=(0,0,1)"), std::string::npos) << facets[0];
  EXPECT_NE(facets[1].find("pts=(5,0,0)(6,0,0)(5,1,0)"), std::string::npos) << "placed: " << facets[1];
}

TEST_F(EDrawingsGeometryTest, TwoBodiesInAllGiveProgress50And100AndAHiddenBodyIsLeftOut) {
  auto top = Make<ModelDoc>(2), partDoc = Make<ModelDoc>(1);
  auto root = Make<Component>(L"Top", top);
  auto part = Make<Component>(L"Part-1", partDoc);
  auto shown = Make<HostBody>(L"Shown"), other = Make<HostBody>(L"Other"), hidden = Make<HostBody>(L"Hidden");
  hidden->hidden = true;
  part->bodies = {shown, other};
  auto second = Make<Component>(L"Part-2", partDoc);
  second->bodies = {hidden};
  root->children = {part};
  Open(top.get(), root);
  {
    // The inner scope ends the first record before the second export begins with a record of its
    // own.
    EDrawingsExport record;
    ASSERT_EQ(Export(record), 1);
    // One of two bodies written gives 50, both give 100.
    EXPECT_EQ(Positions(), (std::vector<std::string>{"50", "100"}));
    EXPECT_EQ(toolkit_.Lines("CreateBody").size(), 2u);
  }
  // The configuration holds this same root object, so the next export sees the changed tree
  // without another Open.
  root->children = {second};
  EDrawingsExport record;
  ASSERT_EQ(Export(record), 1);
  EXPECT_TRUE(toolkit_.Lines("CreateBody").empty()) << "a hidden body of a component";
  // The part is still created for the component, just without a body in it.
  EXPECT_EQ(toolkit_.Lines("Assembly.CreatePart Part-2").size(), 1u);
}

// A part model: every body the project keeps, shown or not, in the Master
// part of the document's material; a face in its own colour or, without
// one, in the default look whatever the body's material.
TEST_F(EDrawingsGeometryTest, APartModelsBodiesGoIntoTheMasterPartUnlessExcluded) {
  auto model = Make<ModelDoc>(1);
  model->look = kGreen;
  auto plain = Make<HostBody>(L"Plain"), hidden = Make<HostBody>(L"Hidden"), excluded = Make<HostBody>(L"Excluded");
  plain->look = kBlue;
  // In a part model this must not keep the body out, unlike the hidden body of a component in the
  // test above.
  hidden->hidden = true;
  // The colour is set on the face and not on the body. The expected \"CreateBody\" of this body
  // therefore has no look, while its shell list carries the red.
  hidden->data->faces[0].hasAppearance = true;
  std::copy(kRed.begin(), kRed.end(), hidden->data->faces[0].appearance);
  model->bodies = {plain, hidden, excluded};
  // No root component: the bodies come from the document's part side instead.
  Open(model.get(), {});
  project_->excluded = {L"Excluded"};
  EDrawingsExport record;
  ASSERT_EQ(Export(record), 1);
  // The colour times the fourth, the sixth and the eighth value.
  const std::string red = "0.5,0,0;0.25,0,0;0.75,0,0";
  const std::vector<std::string> expected = {
      "CreatePart Master" + LookText(kGreen),
      "CreateBody" + LookText(kBlue),
      "CreateShellList -1,-1,-1;-1,-1,-1;-1,-1,-1",
      "Part.AddBody",
      "CreateBody",
      "CreateShellList " + red,
      "Part.AddBody",
  };
  // Two bodies for three in the model: the excluded one leaves no trace, not even an empty body.
  EXPECT_EQ(Structure(), expected) << toolkit_.Log();
  EXPECT_EQ(record.isPart, 1);
  EXPECT_NE(record.shellList, nullptr);
}

TEST_F(EDrawingsGeometryTest, APartModelWithoutItsPartSideWritesNothing) {
  auto model = Make<ModelDoc>(2);  // answers no part side
  Open(model.get(), {});
  EDrawingsExport record;
  EXPECT_EQ(Export(record), 0);
  // The Master part is already in the log when the export gives up, so a result of 0 does not mean
  // that the toolkit was left untouched.
  EXPECT_EQ(Structure(), (std::vector<std::string>{"CreatePart Master"}));
}

// With the model's geometry an assembly's document is an assembly one,
// and the plot's body joins the Master assembly.
TEST_F(EDrawingsGeometryTest, AnAssemblyWithAPlotIsSavedAsAnAssemblyDocument) {
  auto top = Make<ModelDoc>(2), partDoc = Make<ModelDoc>(1);
  auto root = Make<Component>(L"Top", top);
  auto part = Make<Component>(L"Part-1", partDoc);
  part->bodies = {Make<HostBody>(L"Body")};
  root->children = {part};
  Open(top.get(), root);
  auto* cut = CreatePostFeature<CQVPostCutPlot>();
  cut->name = L"P";
  doc_->MapOfKind(CQVPostCutPlot::kKind)->SetAt(L"P", cut);
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->normal[2] = 1.0;
  cut->AddReference(plane);
  // The name asks for a part document on purpose; the model is an assembly, so the file must come
  // out with the extension .easm.
  const std::filesystem::path given = std::filesystem::path(folder_) / "plot.eprt";
  EXPECT_EQ(ExportPlotToEDrawings(doc_, view_.get(), given.wstring(), true, 0, cut), 1) << toolkit_.Log();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder_) / "plot.easm"));
  EXPECT_FALSE(std::filesystem::exists(given));
  const auto saved = toolkit_.Lines("Serialize");
  ASSERT_EQ(saved.size(), 1u);
  // An assembly is saved with document=1; the cut plot of a part model in the plot tests has
  // document=0.
  EXPECT_NE(saved[0].find(" document=1 "), std::string::npos) << saved[0];
  EXPECT_EQ(toolkit_.Lines("Assembly.AddBody").size(), 1u) << "the plot's body";
  // Find gives -1 when no line matches: an assembly has no Master part beside its Master assembly.
  EXPECT_EQ(toolkit_.Find("CreatePart Master"), -1);
}

// A kind without a plot writer saves the model geometry alone, and
// nothing without it.
TEST_F(EDrawingsGeometryTest, AKindWithoutAPlotWriterSavesTheModelGeometryOnly) {
  auto model = Make<ModelDoc>(1);
  model->bodies = {Make<HostBody>(L"Body")};
  Open(model.get(), {});
  auto* cut = CreatePostFeature<CQVPostCutPlot>();
  cut->name = L"P";
  doc_->MapOfKind(CQVPostCutPlot::kKind)->SetAt(L"P", cut);
  for (const bool geometry : {false, true}) {
    toolkit_.Clear();
    // Each pass has its own file name, so the file check of one pass cannot be met by the other.
    const std::filesystem::path target = std::filesystem::path(folder_) / (geometry ? "with.eprt" : "without.eprt");
    // Kind 5 stands for the kinds without a writer here. The result follows the geometry flag: 0
    // and no file without it, 1 and a file with it.
    EXPECT_EQ(ExportPlotToEDrawings(doc_, view_.get(), target.wstring(), geometry, 5, cut), geometry ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(target), geometry);
    EXPECT_EQ(toolkit_.Lines("CreateBody").size(), geometry ? 1u : 0u);
  }
}

// ---- the stand-in host ----

class EDrawingsStandInTest : public qvtest::StandInModel {
 protected:
  void SetUp() override {
    StandInModel::SetUp();
    toolkit_.Load();
  }
  void TearDown() override {
    toolkit_.Unload();
    StandInModel::TearDown();
  }
  toolkittest::FakeToolkit toolkit_;
};

TEST_F(EDrawingsStandInTest, TheBoxGoesIntoTheMasterPartInThePartsLook) {
  EDrawingsExport record;
  // The view is null here: writing the model geometry of this box does not need one.
  ASSERT_TRUE(record.InitEDrawingsApplication(BindEModelToolkit(), doc_, nullptr, L"/tmp/model.eprt"));
  toolkit_.Clear();
  ASSERT_EQ(ExportCADGeometryToEDrawings(record), 1);
  const std::string look = " look=0.75,0.75,0.75;0.225,0.225,0.225;0,0,0";  // light grey, opaque
  EXPECT_EQ(toolkit_.Lines("CreatePart Master"), (std::vector<std::string>{"CreatePart Master" + look}));
  EXPECT_EQ(toolkit_.Lines("CreateBody"), (std::vector<std::string>{"CreateBody" + look}));
  const auto faces = toolkit_.Lines("InsertFacets");
  // The box has six faces, and each is inserted on its own.
  ASSERT_EQ(faces.size(), 6u) << "a shell list per face";
  for (const std::string& face : faces) EXPECT_NE(face.find("normals=1 index=3,"), std::string::npos) << face;
  EXPECT_EQ(toolkit_.Lines("Part.AddBody").size(), 1u);
}

// The pictures with the model draw its faces in the parts' look, not black.
TEST_F(EDrawingsStandInTest, TheDisplayedBodiesTakeThePartsLook) {
  CIndexList bodies;
  CFaceDisplayRecordList opaque, transparent;
  ASSERT_EQ(doc_->CollectDisplayBodies(bodies, &opaque, &transparent), 1);
  ASSERT_EQ(opaque.GetCount(), 6);
  // All nine values are compared for each of the six faces, so a look that is only partly filled
  // in fails too.
  for (int32_t i = 0; i < opaque.GetCount(); ++i)
    for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(opaque.GetAt(i)->appearance[k], qvhost::kPartLook[k]) << i;
  // The collected bodies are given back explicitly before the list goes out of scope.
  bodies.ReleaseAllInterfaces();
}

}  // namespace

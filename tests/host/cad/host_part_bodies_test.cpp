// The stand-in's part side: a part document hands out the bodies of its
// model through IHostPartDoc, with one identity for both interfaces.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/addin/qv_project.h"
#include "host/cad/host_app.h"
#include "host_fixtures.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IHostModelTree.h"

namespace qv::host {
namespace {

using qvhost::test::TempFolder;

// Builds a project folder around a single box, opens it as a document, and walks from the document
// interface to the part interface and on to the named bodies.
TEST(HostPartBodies, APartDocumentListsTheBodiesOfItsModel) {
  TempFolder folder;
  BRepTools::Write(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(),
                   (folder.Path() / "box.brep").string().c_str());
  folder.Write("project.json", R"({"version": 1, "model": "box.brep"})");
  auto app = HostApp::create();
  std::string error;
  HostDocument* doc = app->open_document(folder.Path().string(), &error);
  ASSERT_NE(doc, nullptr) << error;

  ComPtr<IHostPartDoc> part;
  // The cast picks the interface from which the query starts, so that the way back below can be
  // compared with the very same pointer.
  ASSERT_EQ(static_cast<IHostModelDoc*>(doc)->QueryInterface(IID_IHostPartDoc, reinterpret_cast<void**>(part.out())),
            S_OK);
  ComPtr<IHostModelDoc> back;
  ASSERT_EQ(part->QueryInterface(IID_IHostModelDoc, reinterpret_cast<void**>(back.out())), S_OK);
  EXPECT_EQ(back.get(), static_cast<IHostModelDoc*>(doc));

  ComPtr<IEnumHostBodies> bodies;
  ASSERT_EQ(part->EnumBodies(0, 0, bodies.out()), S_OK);
  std::vector<std::wstring> names;
  for (;;) {
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = bodies->Next(1, &body, &fetched);
    // The end of the list is told by the fetched count, and must then also be reported as S_FALSE.
    if (fetched == 0) {
      EXPECT_EQ(hr, S_FALSE);
      break;
    }
    ComPtr<IHostBody> named;
    ASSERT_EQ(body->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(named.out())), S_OK);
    std::wstring name;
    named->GetName(&name);
    names.push_back(name);
    // Next gave a reference of its own, apart from the one that named holds, so it is released by
    // hand.
    body->Release();
  }
  ASSERT_EQ(names.size(), doc->project()->Model()->Bodies().size());
  EXPECT_EQ(names.size(), 1u);
  EXPECT_FALSE(names[0].empty());
}

}  // namespace
}  // namespace qv::host

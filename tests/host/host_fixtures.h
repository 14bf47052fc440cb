// Small models for the host tests, built with OpenCASCADE in memory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gp_Ax2.hxx>

#include "host/cad/host_model.h"

namespace qvhost::test {

inline std::shared_ptr<CHostModel> MakeModel(const std::wstring& name, const TopoDS_Shape& shape,
                                             double tolerance = 1e-2) {
  std::string error;
  auto model = CHostModel::FromShapes({{name, shape}}, "test", &error);
  if (!model || !model->Tessellate(tolerance, &error)) return nullptr;
  return model;
}

// A box from (0, 0, 0) to (1, 2, 3).
inline std::shared_ptr<CHostModel> BoxModel() {
  return MakeModel(L"Box", BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape());
}

// A sphere of radius 2 centred at (1, 1, 1).
inline std::shared_ptr<CHostModel> SphereModel() {
  return MakeModel(L"Sphere", BRepPrimAPI_MakeSphere(gp_Pnt(1, 1, 1), 2.0).Shape());
}

// A cylinder of radius 0.5 along z from 0 to 2.
inline std::shared_ptr<CHostModel> CylinderModel() {
  return MakeModel(L"Cylinder", BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 2.0).Shape());
}

inline std::string ExamplesDir() { return std::string(QV_SOURCE_DIR) + "/examples"; }

// A private folder for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/qvhost_test_XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(m_path / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace qvhost::test

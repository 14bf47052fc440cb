// The defect remover of the mesh-file format: a fluid region that the mesh
// split into several pieces keeps only its largest piece; each smaller
// piece is given to the region met most often across its wall faces, the
// cut lists of its bricks are corrected and the face structure is built
// again.
#pragma once

#include <cstdint>
#include <vector>

struct IQVProject;

// The host's fluid-subdomain keys (project slot 372), 16 bytes each; the
// count is capped by the bytes the host handed over.
int ReadSubdomainKeys(IQVProject* project, std::vector<uint8_t>* keys);

class CMeshSubdomRemover {
 public:
  explicit CMeshSubdomRemover(IQVProject* project) : m_project(project) {}
  CMeshSubdomRemover(const CMeshSubdomRemover&) = delete;
  CMeshSubdomRemover& operator=(const CMeshSubdomRemover&) = delete;
  virtual ~CMeshSubdomRemover() { Free(); }

  // 1 when the mesh was corrected (and converted again).
  int Run();
  void Free();

 private:
  void Correct();

  IQVProject* m_project;
  std::vector<int32_t> m_gi_remove;  // per cell: old geometry index + 1, 0 for nothing to do
  std::vector<int32_t> m_gi_set;     // per cell: the new geometry index
};

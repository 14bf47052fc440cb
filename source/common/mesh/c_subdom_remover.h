// The defect removers of the two mesh forms.
//
// Topology form (CSubdomRemover, driven by the topology builder): defect
// cvs and defect subdomains get the geometry index of a neighbouring region
// and the anatomizer structures of their bricks are rebuilt.
//
// Mesh-file form (CMeshSubdomRemover): a fluid region that the mesh
// split into several pieces keeps only its largest piece; each smaller
// piece is given to the region met most often across its wall faces, the
// cut lists of its bricks are corrected and the face structure is built
// again.
#pragma once

#include <cstdint>
#include <vector>

struct BRICK;
struct IQVProject;
class CSubdomConstructor;
struct SSubdomCells;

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

// One brick's reassignments: cv positions within the brick and the geometry
// index each is to get (-1 until decided). Both arrays grow by one per append.
struct SBrickReassign {
  int32_t count = 0;
  int32_t* mcv_ind_2_remove = nullptr;  // mem__c_subdom_remover__mcv_ind_2_remove
  int32_t* geom_ind_2_set = nullptr;    // mem__c_subdom_remover__geom_ind_2_set
};

class CSubdomRemover {
 public:
  explicit CSubdomRemover(IQVProject* project) : m_project(project) {}
  CSubdomRemover(const CSubdomRemover&) = delete;
  CSubdomRemover& operator=(const CSubdomRemover&) = delete;
  virtual ~CSubdomRemover() { Free(); }

  // 1 when something was corrected (the face structure is then released).
  int RemoveDefectCvs();
  int RemoveDefectSubdomains();
  // The defect subdomains found.
  int32_t GetCount() const { return m_count; }
  void Free();

 private:
  // The defects among a medium's subdomains, given away; frees the constructor.
  int32_t FindDefects(CSubdomConstructor* constructor, int16_t medium);
  int32_t GiveAwaySplitPieces(CSubdomConstructor* constructor);
  void GiveAway(SSubdomCells* subdom);
  SBrickReassign* Append(BRICK* brick, int32_t position, int32_t geometry);
  int Correct(int32_t defects);
  void ApplyCorrections();
  void CorrectBrick(BRICK* brick, const SBrickReassign& list);

  IQVProject* m_project;
  SBrickReassign** m_bmci = nullptr;  // per leaf by cell number (mem__c_subdom_remover__m_bmci)
  int32_t m_n_bmci = 0;
  int32_t m_count = 0;
};

// The topology builder's defect steps (bound by the mesh processing).
int tp_defect_cv_step();
int tp_defect_subdomain_step(int32_t* removed);

// The earlier run's files that a new run rewrites before it stores its
// results: the mesh, the starting state "r_000000.fld" and the goal tables
// of "Goals.DAT". The run keeps them aside (hard links in a private folder
// "~keep<pid>-XXXXXX" of the project folder, which costs no disk space)
// and either lets them go once it has stored its results, or puts them
// back, so that a run that fails, runs out of disk space or is stopped
// without saving leaves them as they were. The writers replace these files
// by new ones (never rewrite them in place), so the kept links hold the
// earlier bytes.
#pragma once

#include <string>

namespace qvhost {

class CRunKeep {
 public:
  CRunKeep() = default;
  ~CRunKeep();  // puts the files back unless the run stored its results
  CRunKeep(const CRunKeep&) = delete;
  CRunKeep& operator=(const CRunKeep&) = delete;

  // Keeps the earlier files of the POSIX project folder `folder`, whose
  // mesh file is `meshName`. False, with errno set and nothing changed,
  // when they cannot be kept.
  bool Begin(const std::string& folder, const std::string& meshName);
  bool Started() const { return !m_keep.empty(); }
  // The run stored its results: its own files stay, the kept ones go.
  void Commit();
  // The run did not store its results: its files of the kept kinds go and
  // the earlier ones are back in place.
  void Restore();

 private:
  std::string m_folder, m_mesh, m_keep;
};

// Puts back what the runs that were killed in `folder` kept aside.
// Returns the number of kept folders dealt with.
int RestoreDeadKeeps(const std::string& folder);

}  // namespace qvhost

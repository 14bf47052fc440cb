// The run state that the main routine keeps for the whole calculation and
// that the step code reads: the iteration counter, the global time step and
// the mark of the first step after a change of the mesh or of its wall
// conditions.
#pragma once

#include <csignal>
#include <cstdint>

extern int32_t CurrentIteration;  // iteration of the step now running, from 0
extern double TimeStep;           // global time step dt, s
extern int32_t Flag_ReMeshering;  // 1 from a mesh adaptation until the step after it

// The flow-parameter evaluators read the step counter and the re-meshing
// flag from the run switches of the flow data: called wherever either moves.
void publish_step_switches();

// The solver's main routine, run by the worker thread: binds the results
// library, reads the run configuration and loads the project's mesh or
// results file. 1 when the run ended normally, 0 when it failed.
int main_solver(int mode);
// The fluid subdomains in the log: their count, then per subdomain its
// compressibility, monotonicity and cell count, and the frame of a
// rotating one. Nothing is said of compressibility in a compressible run.
void log_fluid_subdomains();
// Outcomes of the preparation.
inline constexpr int PREPARE_FAILED = 0;        // the run ends with 0
inline constexpr int PREPARE_DONE = 1;          // the calculation has started
inline constexpr int PREPARE_NOTHING_LEFT = 2;  // the goals had finished the run already

// The preparation after the mesh is loaded and its bodies resolved, up to
// "Calculation started at": cell numbering, subdomains, substances, goals,
// features and conditions on cells and faces, the initial-state file.
int prepare_calculation();
// Two of its steps: the fluid cells numbered (nFCV, pFCV) and, in a run
// with heat conduction in solids (not detached), the conducting solid
// cells (nSCV, pSCV); in any other run no solid cell is listed. 1, or 0
// when a list could not be made (number_solid_cells also when the run has
// no cell to calculate).
int number_cells();
int number_solid_cells();
// Closes the results depository that the preparation made for the run.
void release_run_depository();
// A changed field gets a new identity, so that nothing derived from the
// old one is taken for it: after the initial state and after every step.
void new_field_identity();
// The wall items and the simple interpolator of the field are stored for
// the views (the depository made at the first call); a kind the depository
// cannot make is left out. After the preparation and after an adaptation.
void take_depository_stock();
// The solver's mesh and field are lent to the results library, whose
// previews and views then show the run's own data; without a library that
// takes them the run goes on without previews. Also after an adaptation.
void hand_over_solver_topology();
// The boundary-face tables, then the diagonal neighbours of the real-wall
// faces. Tables that could not be built end the run (0 after a line): the
// iterations would read faces without codes or values.
int build_boundary_face_tables();
// A conversion run (DetachedRun) turns a results file of an older release
// into one of today. Before the solid cells are numbered: with heat
// conduction in solids, every solid cell that the older file left without
// values gets the initial data of its medium; 0 when there is no memory.
int prepare_old_format_results();
// In place of the boundary-face tables: the older file's values on the
// mesh, which the results reader converted with it. 0 with a line when the
// file the run loaded was not of an older release.
int Load_Res2005_step2();
// Reads the project's results or mesh file (host message 23 before); on
// failure host message 50, the mesh released, 0.
int load_initial_fld();

// The stop signals of a stand-alone run: while the scope lives, the first
// SIGINT asks for a stop with saving and a second SIGINT or a SIGTERM for
// a stop without saving (SolverStopState), which the run honours at its
// next poll; the handlers in place before come back when the scope ends.
// A run inside a host (run_slv) leaves the host's signals alone: the host
// takes them on its own thread and asks through CalculationControlAction.
class CStopSignalScope {
 public:
  CStopSignalScope();
  ~CStopSignalScope();
  CStopSignalScope(const CStopSignalScope&) = delete;
  CStopSignalScope& operator=(const CStopSignalScope&) = delete;

 private:
  struct sigaction m_previousInt {};
  struct sigaction m_previousTerm {};
};

// The solver library's run-wide interface pointers and their registry.
//
// Every module-wide interface variable of a run is registered here, so that
// the end of the run and the host's disconnect can release them all. The
// library runs one calculation at a time; the registry is touched by the
// host's thread only while no worker runs, and by the worker otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/unknwn.h"

struct IQVProject;
struct IRayService;
struct IGeometryDB;

extern IQVProject* g_pProject;        // the project as the entry point got it
extern IQVProject* g_pThreadProject;  // the worker's project in a run_slv run
// Project slot 111. The host answers the geometry utilities of the solver
// and the mesh generator's ray queries with one object, its ray service.
extern IRayService* g_pGeometryService;
extern IGeometryDB* g_pGeometryDb;
extern bool DetachedRun;              // the run converts stored results
extern std::wstring g_DocumentPath;   // the model document, stored form
extern std::wstring g_LibPath;        // set by SetLibPathU

// Module-wide run state reset at the start of every run.
extern int32_t RunCount;             // runs started by this library instance
extern int32_t StartCPUTime;         // CPU seconds at the run's start
extern int32_t IntermediateResults;  // project slot 101: write intermediate results
extern int32_t ProjectInitialState;  // cells start from the project's initial data
// The counts of the flow solution; the run configuration sets them.
extern int32_t EquationCount, US_DIM, ParamIT, ParamNT, ParamNC, ParamNZ, ParamNBP;

// Brings the run state back to its starting values and records the run's
// CPU-time origin; reads slot 101 from g_pProject. Returns 1.
int reset_slv_globals();

struct ISubstanceDB;
// Fills the fluid table FSubst with the project's substances (slot 256)
// from the engineering database; 1 when every one was found and read, 0
// otherwise (database errors included).
int read_fluid_substances(ISubstanceDB* database);
// Fills the solid table SSubst with the project's solids (slots 263 and 270)
// from the database's solids collection, a key without an element giving
// no record; links the thermal resistances to their records and resolves
// the bodies' materials. The capacity is nSSubst on entry (the run
// configuration's), at least the number of keys. 1 when the lists were
// read, empty ones too; 0 without the collection or a list, on differing
// list lengths and on database errors.
int read_solid_substances(ISubstanceDB* database);

// Adds the variable at `address` unless it is registered already.
template <class T>
void RegisterComPointer(T** address);
// Unregisters the variable, releases its interface and clears it.
template <class T>
void ReleaseComPointer(T** address);
// Releases every registered interface, clears the variables and empties the
// registry.
void ReleaseAllComPointers();
// Slot 392: when the project asks for it, releases every registered
// interface as the host's disconnect does.
void DropComPointersOnRequest();
// Registers the four variables above (the library's load).
void register_run_pointers();

namespace slv_detail {
void register_pointer(void* address, void (*release)(void*));
void release_pointer(void* address);
template <class T>
void release_typed(void* address) {
  T** variable = static_cast<T**>(address);
  if (*variable != nullptr) (*variable)->Release();
  *variable = nullptr;
}
}  // namespace slv_detail

template <class T>
void RegisterComPointer(T** address) {
  slv_detail::register_pointer(address, &slv_detail::release_typed<T>);
}

template <class T>
void ReleaseComPointer(T** address) {
  slv_detail::release_pointer(address);
  slv_detail::release_typed<T>(address);
}

// The `tevlor` command: the user's entry point into the stand-in host.
// `tevlor --help` lists its verbs (tevlor_args.cpp holds their usage
// texts and the exit codes they share):
//   info      opens the project and prints the model and its settings
//   mesh      generates the project's mesh with the mesh generator
//   solve     calculates the project with the solver
//   run       meshes, then calculates the project
//   meshinfo  reads a mesh or results file with the system's own reader
//   params    lists the flow parameters a results file offers, with units
//   probe     prints a flow parameter at points of a results file
//   cells     lists the cells of a results file, or inspects one cell
//   integrate prints the integrals and wall distribution tables of results
//   trajectories traces flow trajectories and writes the flow-path file
//   post      starts the post-processor in the host and runs script lines
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/runtime/m_alloc.h"
#include "host/cli/cells.h"
#include "host/cli/host_module.h"
#include "host/cli/integrate.h"
#include "host/cli/meshinfo.h"
#include "host/cli/picture.h"
#include "host/cli/params.h"
#include "host/cli/probe.h"
#include "host/cli/section.h"
#include "host/cli/isosurface.h"
#include "host/cli/tevlor_args.h"
#include "host/cli/xyplot.h"
#include "host/cli/trajectories.h"
#include "host/cli/library_reports.h"
#include "host/cli/verb_operand.h"
#include "host/cli/verb_stop.h"
#include "host/cli/particles.h"
#include "platform/win/binfolder.h"

namespace {

// The installation root that the system's libraries find their bin and
// language folders under: the folder above this program's bin folder,
// unless the user named one.
void UseOwnInstallation() {
  if (std::getenv("Tevlorx") != nullptr) return;
  const std::string bin = qv::bin_folder();
  const size_t slash = bin.rfind('/');
  if (slash != std::string::npos && slash > 0) setenv("Tevlorx", bin.substr(0, slash).c_str(), 1);
}

// The commands that run the system's stages on a project.
bool RunsStages(const std::string& name) { return name == "mesh" || name == "solve" || name == "run"; }

// The mesh and solve processes' C heap keeps the space a stage frees for
// the stage after it, and a results verb's for the next table of its load.
// Left to itself it maps every block of 128 KiB or more on its own and
// gives each back to the system when freed, and trims its top above
// 128 KiB: the next table then takes fresh pages, each a page fault on
// first touch, which the model reader's and the mesh generator's sequences
// of tables, the solver's per-step tables and a results file's read pay
// thousands of times. These are the limits the heap moves to by itself
// once it has freed a block of 32 MiB (then larger blocks still get their
// own mappings and go back to the system when freed).
void KeepFreedHeapSpace() {
  m_heap_mapped_from(kHeapMappedFrom);
  mallopt(M_TRIM_THRESHOLD, 2 * kHeapMappedFrom);
}

int RunResultsVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args);

// A verb that opens a project, run by the host module; one that cannot
// be loaded fails the command with the module's file named.
int ProjectVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args) {
  return tevlor::HostModule().projectVerb(verb, args);
}

// The stages run with their own stop (WaitForOutcome); a results verb stops
// at its next safe point, leaving its outputs unwritten.
int RunVerbOf(const tevlor::SVerb& verb, const tevlor::SArgs& args) {
  const std::string name = verb.name;
  if (RunsStages(name)) {
    KeepFreedHeapSpace();
    return ProjectVerb(verb, args);
  }
  if (name == "info" || name == "post") return ProjectVerb(verb, args);
  tevlor::InstallVerbStop();
  tevlor::ShowLibraryReports(args.Has("--verbose"));
  tevlor::LeaveLibrariesToProcessEnd(true);
  KeepFreedHeapSpace();
  const int code = RunResultsVerb(verb, args);
  if (!tevlor::StopRequested()) return code;
  std::fprintf(stderr, "tevlor: stopped by %s; every earlier output file is left as it was\n",
               tevlor::StopSignalName());
  return tevlor::kExitFailed;
}

// A verb that reads a mesh or results file.
int RunResultsVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args) {
  const std::string name = verb.name;
  if (name == "meshinfo") return MeshInfo(args.operand, args.Has("--json"));
  if (name == "probe") return Probe(verb, args);
  if (name == "params") return ParamsVerb(verb, args);
  if (name == "picture") return Picture(verb, args);
  if (name == "section") return Section(verb, args);
  if (name == "cells") return CellsVerb(verb, args);
  if (name == "integrate") return Integrate(verb, args);
  if (name == "isosurface") return IsosurfaceVerb(verb, args);
  if (name == "xyplot") return XyPlotVerb(verb, args);
  if (name == "trajectories") return Trajectories(verb, args);
  if (name == "particles") return Particles(verb, args);
  return ProjectVerb(verb, args);
}

// The command without a verb, or with one it does not know.
int NoVerb(int argc, char** argv) {
  const std::string first = argc >= 2 ? argv[1] : "";
  if (first == "--help" || first == "-h" || first == "help") {
    const tevlor::SVerb* verb = argc >= 3 ? tevlor::FindVerb(argv[2]) : nullptr;
    if (verb != nullptr) tevlor::PrintVerbHelp(*verb, stdout);
    else tevlor::PrintHelp(stdout);
    return tevlor::kExitDone;
  }
  if (first == "--version") {
    tevlor::PrintVersion(stdout);
    return tevlor::kExitDone;
  }
  if (first.empty()) std::fputs("tevlor: no command given\n", stderr);
  else std::fprintf(stderr, "tevlor: unknown command \"%s\"\n", first.c_str());
  std::fputs("(tevlor --help lists the commands)\n", stderr);
  return tevlor::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  UseOwnInstallation();
  const tevlor::SVerb* verb = argc >= 2 ? tevlor::FindVerb(argv[1]) : nullptr;
  if (verb == nullptr) return NoVerb(argc, argv);
  tevlor::SArgs args;
  std::string reason;
  if (!tevlor::ParseArgs(*verb, argc, argv, &args, &reason)) return tevlor::UsageError(*verb, reason);
  if (args.help) {
    tevlor::PrintVerbHelp(*verb, stdout);
    return tevlor::kExitDone;
  }
  if (const int refused = tevlor::ResolveOperand(*verb, &args)) return refused;
  try {
    return RunVerbOf(*verb, args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tevlor: %s\n", e.what());
    return tevlor::kExitFailed;
  }
}

// The run configuration: the settings blocks of the project, the run flags
// and periods derived from them, the model lines of the log and the names
// of the run's results files. The P_REF flag it sets is RelativePressure
// of the gas properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern int32_t TransientRun;
extern int32_t TransientOutput;
extern int32_t SolidOnlyRun;
extern int32_t CHTRun;
extern int32_t CompressibleRun;
extern int32_t RadiationRun;
extern int32_t TurbulenceSwitch;
extern int32_t HypersonicMode;
extern int32_t PorousRun;
extern int32_t FluidFluidInterface; // rotation mode 2: local rotating regions
extern int32_t ThinWallResolution;  // project slot 411
extern int32_t MonotonicityMode;
extern int32_t MonotonicV;
extern int32_t RefinementPeriod, MonitorPeriod, ReportPeriod, SavePeriod, BackupPeriod;
extern int32_t MaxIterations;
extern int32_t SolverRefinementLevel;
extern double RingPressureRelaxation;  // -1 selects the automatic ramp
extern double DomainExtent[3];
extern double RunBlock[100];            // project slot 272, for this run
extern std::vector<double> u_table;     // I_arr[i_slot::kTableSize] values
extern std::wstring ProjectResultsFile, BackupResultsFile, TmpResultsFile, ResultsFolderPrefix;
// The project's mesh file (".cpt"); empty for a conversion run. A run starts
// from it when it is newer than the results file.
extern std::wstring ProjectMeshFile;

// Reads the configuration of the run from the project (g_pProject). 1 on
// success; 0 with a line in the log on failure.
int b_read_config();
// The steady or transient line of the run configuration; a transient run
// with the manual time step on (solid-only runs always) evaluates and logs
// it.
void log_time_mode();

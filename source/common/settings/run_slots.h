// The numbered slots of a run's settings arrays, by name: the integer
// settings I_arr (100 int32, project slot 271), the real settings a_arr
// (320 doubles, project slot 273) and the run block (100 doubles, project
// slot 272). The host writes them, the mesh generator and the solver read
// and complete them, the results file stores I_arr and a_arr (blocks 7 and
// 102) and every subdomain and the results library keep copies, so the
// numbers are one contract of the whole system; the log lines name them
// by number ("I[47]", "a[232]"). Flags are set when not 0; a slot of a_arr
// that holds a flag or a count is read by truncation.
//
// A range (the domain bounds, the gravity vector, ...) is named by its
// first slot; code that walks it adds the offset.
#pragma once

// ---- I_arr ----
namespace i_slot {

// Mesh.
inline constexpr int kBaseCells = 0;          // 0, 1, 2: base mesh cells along x, y, z
inline constexpr int kThinWalls = 8;          // thin-walls treatment ("Thin walls parcon"); 1 also the base-topology processing mode
inline constexpr int kNoMeshTriangles = 9;    // 1: no whole-mesh walk for geometry triangles, wall triangles in reversed vertex order, no openings
inline constexpr int kCaptureLevel = 10;      // "Capture level"
inline constexpr int kCellsPerGap = 13;       // "Cells per gap size"
inline constexpr int kMaxVolumeLevel = 14;    // "Max. volume ref.level"
inline constexpr int kBodyBoundaryLevel = 20; // "Body boundary ref.level"
inline constexpr int kSymmetry = 36;          // 36, 37, 38: symmetry along x, y, z (the axis's cells doubled, its lower bound mirrored)
inline constexpr int kDomainSides = 40;       // 40 to 45: boundary types of the sides x min, x max, y min, y max, z min, z max
inline constexpr int kPlane = 93;             // two-dimensional model: the thin axis 1 x, 2 y, 3 z; 0 three-dimensional
inline constexpr int kDomainSideMask = 95;    // bit s for domain side s (2 axis, + 1 the upper side)

// Physics.
inline constexpr int kHypersonicMode = 74;    // hypersonic mode of a compressible run; in a stored file: real-air values stored
inline constexpr int kWallFriction = 84;      // wall-friction switch of the real walls
inline constexpr int kSoundSpeedBlend = 85;   // 0: the blended inverse square of the sound speed
inline constexpr int kRotation = 87;          // rotating coordinate system (rotation mode 1 of project slot 233)
inline constexpr int kSolidOnly = 88;         // heat transfer in solids only (`SolidOnlyRun`)
inline constexpr int kGravitySwitch = 98;     // gravity switch: the gravity vector a_slot::kGravitySlot applies

// Calculation control.
inline constexpr int kDiagnostics = 15;       // 0 standard memory, 1 memory tracking, 2 min/max print-outs of the flow parameters
inline constexpr int kPagedArrays = 16;       // not 0: paged ("piece-wise") solver arrays
inline constexpr int kFirstIteration = 22;    // set to 0 on the first iteration
inline constexpr int kSolidScheme = 26;       // solid derivative scheme; not 0 over-relaxes the solid cells of the temperature sweep
inline constexpr int kTransient = 32;         // transient run (`TransientRun`)
inline constexpr int kRefinementPeriod = 33;  // `RefinementPeriod`
inline constexpr int kTransientOutput = 34;   // transient output switch (only with `TransientRun`)
inline constexpr int kTableSize = 35;         // size of the run configuration's table u (0: none)
inline constexpr int kMaxIterations = 46;     // `MaxIterations` (0: none)
inline constexpr int kRefinementLevel = 47;   // solver refinement level (source of `RefinementActive`)
inline constexpr int kMonitorPeriod = 48;     // 0: 5 for compressible runs, else 1
inline constexpr int kReportPeriod = 49;      // `ReportPeriod`
inline constexpr int kRowChunks = 55;         // matrix rows: negative one block a row, 0 or 1 chunks of 1 MB, above chunks of that many bytes
inline constexpr int kStlSave = 61;           // STL-save switch (0 is replaced by 2; 1 checks the STL file)
inline constexpr int kNumberedAt = 64;        // iteration at which a numbered results file is written
inline constexpr int kSavePeriod = 65;        // `SavePeriod`
inline constexpr int kBackupPeriod = 66;      // `BackupPeriod`
inline constexpr int kRingOption = 78;        // ring option of the rotating regions (0: ring frames at cell centres)
inline constexpr int kRingPrintout = 80;      // ring print-out switch
inline constexpr int kManualTimeStep = 89;    // manual time step a_slot::kManualTimeStep
inline constexpr int kMonotonicity = 90;      // monotonicity mode selector; the implicit transport's pass count
inline constexpr int kEndAtTime = 97;         // 1: the end time does not end a run that saves at output times
inline constexpr int kOutputTimes = 99;       // save results at output times (with `TransientRun`)

}  // namespace i_slot

// ---- a_arr ----
namespace a_slot {

// Mesh.
inline constexpr int kDomain = 0;             // 0 to 5: computational domain x min, x max, y min, y max, z min, z max
inline constexpr int kAxisymmetric = 204;     // axisymmetric (cylindrical) domain
inline constexpr int kMinWallThickness = 231; // "Wall thickness"
inline constexpr int kMinGapSize = 232;       // "Gap size"

// Physics.
inline constexpr int kParamIT = 100;          // parameter count IT (the base equations)
inline constexpr int kParamNT = 101;          // parameter count NT (0 without turbulence, else 2)
inline constexpr int kParamNC = 102;          // parameter count NC (the species)
inline constexpr int kParamNZ = 103;          // parameter count NZ
inline constexpr int kParamNBP = 104;         // parameter count NBP
inline constexpr int kPorous = 111;           // porous media present (2.0 is read as 0)
inline constexpr int kExternal = 114;         // external problem
inline constexpr int kTurbulence = 115;       // turbulence switch: -1 laminar, 0 turbulent, 1 both
inline constexpr int kCompressible = 116;     // compressible run (`CompressibleRun`)
inline constexpr int kHeatConduction = 117;   // heat conduction in solids (`CHTRun`)
inline constexpr int kExtendedValues = 118;   // -1 in a solid-only run, else the count of the extended values
inline constexpr int kSolidValues = 119;      // `CHTRun` as a double: the solid values
inline constexpr int kKeptValues = 120;       // kept by the header reader across its derivations
inline constexpr int kRotationOmega = 125;    // angular velocity of the rotating coordinate system
inline constexpr int kSolidTableSize = 126;   // capacity of the solid substance table
inline constexpr int kRotationPoint = 192;    // 192, 193, 194: a point of the rotation axis
inline constexpr int kRotationAxis = 195;     // 195, 196, 197: the unit vector of the rotation axis
inline constexpr int kModelFlag = 203;       // 1 from the run configuration; after a read, 1 when kTurbulentViscosity is not 0
inline constexpr int kReferenceViscosity = 205;  // reference viscosity of the heat-flux distribution
inline constexpr int kTurbulentPrandtl = 206;    // divisor of the molecular viscosity in the time-step limit
inline constexpr int kTurbulentViscosity = 211;  // Cmu: turbulent viscosity = a[211] k^2 / eps
inline constexpr int kDissipationFactor = 213;   // the dissipation's rate in the time-step limit
inline constexpr int kSigmaK = 216;              // divisor of the turbulent viscosity in the time-step limit
inline constexpr int kGravitySlot = 234;      // 234, 235, 236: gravity vector gx, gy, gz
inline constexpr int kReferenceDensity = 278; // a subdomain's copy: its reference density (0 in files without one)

// Calculation control.
inline constexpr int kRingRelaxation = 199;   // ring pressure relaxation (0: 0.05; negative: automatic ramp)
inline constexpr int kTolerance = 233;        // forced to 0.006 unless QVSUPPORT2 is set
inline constexpr int kManualTimeStep = 247;   // the manual time step (1 when 0 in a solid-only transient run)

// A pair of 32-bit values that a store copies to kCarriedPairCopy and a
// read of the file copies back.
inline constexpr int kCarriedPair = 171;

// Stored-run values: 250 to 319 come back from the results file in a
// continued run.
inline constexpr int kStoredRunFirst = 250;
inline constexpr int kVelocityScale = 250;    // global velocity scale of the energy mode (0 until set)
inline constexpr int kIteration = 251;        // iteration of the results file the run was loaded from (the file's own in the file)
inline constexpr int kTransientFlag = 252;    // transient flag of the run as a double
inline constexpr int kRelease = 253;          // release identifier of the writer (1000)
inline constexpr int kHeatSum = 254;          // the step's sum of the heat terms
inline constexpr int kHeatMagnitudes = 256;   // at step 0, the sum of their magnitudes
inline constexpr int kCarriedPairCopy = 261;  // the file's copy of kCarriedPair
inline constexpr int kPhysicalTime = 264;     // `PhysicalTime` in the stored file
inline constexpr int kStepState = 266;        // step-state word (run counter) of the per-step driver
inline constexpr int kTimeStep = 267;         // `TimeStep` in the stored file
inline constexpr int kResidualK = 270;        // residual dK of the iteration report
inline constexpr int kFirstStepValue = 271;   // set to 0 on the first iteration
inline constexpr int kCourantFactor = 275;    // current Courant factor
inline constexpr int kMeanDensity = 276;      // mean density of the whole fluid (with kFluidVolume: the 3M correction)
inline constexpr int kFluidVolume = 277;      // volume of the fluid; a subdomain's copy: its own volume
inline constexpr int kCourantSteps = 280;     // steps since the last decrease of the Courant factor

}  // namespace a_slot

// ---- the run block (project slot 272) ----
namespace d_slot {

inline constexpr int kDomain = 0;                  // 0 to 5: computational domain, as a_slot::kDomain
inline constexpr int kRefinementThreshold = 91;    // refinement threshold of the in-run adaptation
inline constexpr int kUnrefinementThreshold = 92;  // its unrefinement threshold
inline constexpr int kEndTime = 95;                // end time of a transient run, s

}  // namespace d_slot

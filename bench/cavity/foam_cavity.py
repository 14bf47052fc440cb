#!/usr/bin/env python3
"""Writes a simpleFoam case of the lid-driven square cavity of
cavity_case.py: L = 36 mm, N x N cells in one layer between `empty`
sides, the lid (y = L) moving along +x at U = Re nu / L; steady SIMPLEC
with linearUpwind, as bench/duct_vs_simplefoam runs it.

    foam_cavity.py CASE N RE NU"""
import os
import sys

case, n, re_, nu = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
L = 0.036
U = re_ * nu / L


def write(path, cls, obj, body):
    os.makedirs(os.path.dirname(f"{case}/{path}"), exist_ok=True)
    with open(f"{case}/{path}", "w") as out:
        out.write(f"FoamFile\n{{\n    version 2.0;\n    format ascii;\n    class {cls};\n    object {obj};\n}}\n"
                  + body)


write("system/blockMeshDict", "dictionary", "blockMeshDict", f"""convertToMeters {L!r};
vertices ((0 0 0) (1 0 0) (1 1 0) (0 1 0) (0 0 0.05) (1 0 0.05) (1 1 0.05) (0 1 0.05));
blocks (hex (0 1 2 3 4 5 6 7) ({n} {n} 1) simpleGrading (1 1 1));
boundary
(
    lid {{ type wall; faces ((3 7 6 2)); }}
    walls {{ type wall; faces ((0 4 7 3) (2 6 5 1) (1 5 4 0)); }}
    sides {{ type empty; faces ((0 3 2 1) (4 5 6 7)); }}
);
""")
write("system/controlDict", "dictionary", "controlDict", """application simpleFoam;
startFrom startTime;
startTime 0;
stopAt endTime;
endTime 30000;
deltaT 1;
writeControl timeStep;
writeInterval 30000;
writeFormat ascii;
writePrecision 12;
runTimeModifiable false;
""")
write("system/fvSchemes", "dictionary", "fvSchemes", """ddtSchemes { default steadyState; }
gradSchemes { default Gauss linear; }
divSchemes { default none; div(phi,U) bounded Gauss linearUpwind grad(U); div((nuEff*dev2(T(grad(U))))) Gauss linear; }
laplacianSchemes { default Gauss linear corrected; }
interpolationSchemes { default linear; }
snGradSchemes { default corrected; }
""")
write("system/fvSolution", "dictionary", "fvSolution", """solvers
{
    p { solver GAMG; smoother GaussSeidel; tolerance 1e-10; relTol 0.05; }
    U { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-12; relTol 0.1; }
}
SIMPLE
{
    nNonOrthogonalCorrectors 0;
    consistent yes;
    pRefCell 0;
    pRefValue 0;
    residualControl { p 1e-6; U 1e-7; }
}
relaxationFactors { equations { U 0.9; } }
""")
write("constant/transportProperties", "dictionary", "transportProperties",
      f"transportModel Newtonian;\nnu {nu!r};\n")
write("constant/turbulenceProperties", "dictionary", "turbulenceProperties", "simulationType laminar;\n")
write("0/U", "volVectorField", "U", f"""dimensions [0 1 -1 0 0 0 0];
internalField uniform (0 0 0);
boundaryField
{{
    lid {{ type fixedValue; value uniform ({U!r} 0 0); }}
    walls {{ type noSlip; }}
    sides {{ type empty; }}
}}
""")
write("0/p", "volScalarField", "p", """dimensions [0 2 -2 0 0 0 0];
internalField uniform 0;
boundaryField
{
    lid { type zeroGradient; }
    walls { type zeroGradient; }
    sides { type empty; }
}
""")

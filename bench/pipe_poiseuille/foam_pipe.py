#!/usr/bin/env python3
"""Writes a simpleFoam case of the laminar pipe of pipe_case.py: radius
10 mm, z from 5 to 105 mm, 2.5 mm cells along the flow, the section an
O-grid of five blocks (a square core of n x n cells, n = N/2, and four
outer blocks n cells along the wall by m = round(0.3 N) towards it), so
that the section holds about as many cells as tevlor's N across the
diameter. The inlet takes the volume flow U pi R^2 (flowRateInletVelocity,
a uniform velocity over the faces' own area), the outlet p = 0.

    foam_pipe.py CASE N NU"""
import math
import os
import sys

case, N, nu = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
R, U, z0, z1, nz = 0.010, 1e-3, 0.005, 0.105, 40
n, m = N // 2, max(2, round(0.3 * N))
b, c = 0.35 * R, R / math.sqrt(2)
Q = U * math.pi * R * R


def header(cls, obj):
    return f"FoamFile\n{{\n    version 2.0;\n    format ascii;\n    class {cls};\n    object {obj};\n}}\n"


def write(path, cls, obj, body):
    os.makedirs(os.path.dirname(f"{case}/{path}"), exist_ok=True)
    with open(f"{case}/{path}", "w") as out:
        out.write(header(cls, obj) + body)


square = [(-b, -b), (b, -b), (b, b), (-b, b)]
circle = [(-c, -c), (c, -c), (c, c), (-c, c)]
vertices = [(x, y, z) for z in (z0, z1) for (x, y) in square + circle]
vtext = "\n".join(f"    ({x:.9g} {y:.9g} {z:.9g})" for x, y, z in vertices)


def hexa(a, cells):
    return f"    hex ({' '.join(str(v) for v in a + [v + 8 for v in a])}) ({cells}) simpleGrading (1 1 1)"


blocks = [hexa([0, 1, 2, 3], f"{n} {n} {nz}"), hexa([4, 5, 1, 0], f"{n} {m} {nz}"),
          hexa([5, 6, 2, 1], f"{n} {m} {nz}"), hexa([6, 7, 3, 2], f"{n} {m} {nz}"),
          hexa([7, 4, 0, 3], f"{n} {m} {nz}")]
mids = [(0, -R), (R, 0), (0, R), (-R, 0)]
edges = []
for k, z in ((0, z0), (8, z1)):
    for i, (x, y) in enumerate(mids):
        edges.append(f"    arc {4 + i + k} {4 + (i + 1) % 4 + k} ({x:.9g} {y:.9g} {z:.9g})")
ends = [[0, 3, 2, 1], [4, 0, 1, 5], [5, 1, 2, 6], [6, 2, 3, 7], [7, 3, 0, 4]]


def faces(k):
    return " ".join("(" + " ".join(str(v + k) for v in f) + ")" for f in ends)


wall = " ".join(f"({4 + i} {4 + (i + 1) % 4} {12 + (i + 1) % 4} {12 + i})" for i in range(4))
write("system/blockMeshDict", "dictionary", "blockMeshDict", f"""convertToMeters 1;
vertices
(
{vtext}
);
blocks
(
{chr(10).join(blocks)}
);
edges
(
{chr(10).join(edges)}
);
boundary
(
    inlet {{ type patch; faces ({faces(0)}); }}
    outlet {{ type patch; faces ({faces(8)}); }}
    wall {{ type wall; faces ({wall}); }}
);
""")
write("system/controlDict", "dictionary", "controlDict", """application simpleFoam;
startFrom startTime;
startTime 0;
stopAt endTime;
endTime 20000;
deltaT 1;
writeControl timeStep;
writeInterval 20000;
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
    p { solver GAMG; smoother GaussSeidel; tolerance 1e-12; relTol 0.05; }
    U { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-14; relTol 0.1; }
}
SIMPLE
{
    nNonOrthogonalCorrectors 1;
    consistent yes;
    residualControl { p 1e-7; U 1e-8; }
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
    inlet {{ type flowRateInletVelocity; volumetricFlowRate constant {Q!r}; value uniform (0 0 0); }}
    outlet {{ type zeroGradient; }}
    wall {{ type noSlip; }}
}}
""")
write("0/p", "volScalarField", "p", """dimensions [0 2 -2 0 0 0 0];
internalField uniform 0;
boundaryField
{
    inlet { type zeroGradient; }
    outlet { type fixedValue; value uniform 0; }
    wall { type zeroGradient; }
}
""")

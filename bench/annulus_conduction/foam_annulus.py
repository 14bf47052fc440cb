#!/usr/bin/env python3
"""Writes a laplacianFoam case of annulus_case.py's conduction: the gap
between R1 = 10 mm and R2 = 20 mm as a polar grid of four quarter blocks,
N cells across the gap by round(2.356 N) per quarter round it (about as
many cells as tevlor's N across the gap), one cell along z (empty front
and back), the rod at T1, the housing at T2, steady state.

    foam_annulus.py CASE N
    foam_annulus.py CASE N --heat   (after the run: the heat flows)
    foam_annulus.py CASE N --cells  (after the run: X Y T of every cell)

With --heat the rod's and the housing's heat flows per unit conductivity
and depth are printed, taken as laplacianFoam's own boundary flux:
the fixed wall value against the first cell's over their distance along
the face normal, times the face's area; then the cell count. The cell
centres come from `postProcess -func writeCellCentres`."""
import math
import os
import re
import sys

case, N = sys.argv[1], int(sys.argv[2])
R1, R2, T1, T2 = 0.010, 0.020, 303.65, 302.65
nq = round(2.356 * N)  # cells per quarter round the gap
angles = [0.5 * math.pi * k for k in range(4)]


def header(cls, obj):
    return f"FoamFile\n{{\n    version 2.0;\n    format ascii;\n    class {cls};\n    object {obj};\n}}\n"


def write(path, cls, obj, body):
    os.makedirs(os.path.dirname(f"{case}/{path}"), exist_ok=True)
    with open(f"{case}/{path}", "w") as out:
        out.write(header(cls, obj) + body)


def read_list(path):
    text = open(path).read()
    body = text[text.index("internalField") if "internalField" in text else 0:]
    m = re.search(r"\n(\d+)\s*\n\(", body)
    items = body[m.end():body.index("\n)", m.end())].split("\n")
    return [tuple(float(v) for v in s.strip().strip("()").split()) for s in items if s.strip()]


def latest_fields():
    times = sorted((d for d in os.listdir(case) if re.fullmatch(r"[0-9.eE+-]+", d) and float(d) > 0), key=float)
    latest = f"{case}/{times[-1]}"
    return [t[0] for t in read_list(f"{latest}/T")], read_list(f"{latest}/C")


def heat_flows():
    T, C = latest_fields()
    dtheta = 2 * math.pi / (4 * nq)
    h = (R2 - R1) / N
    inner = outer = 0.0
    for (x, y, _), t in zip(C, T):
        r = math.hypot(x, y)
        if r < R1 + h:
            inner += 2 * R1 * math.sin(dtheta / 2) * (T1 - t) / (r - R1 * math.cos(dtheta / 2))
        if r > R2 * math.cos(dtheta / 2) - h:
            outer += 2 * R2 * math.sin(dtheta / 2) * (T2 - t) / (R2 * math.cos(dtheta / 2) - r)
    print(f"{inner!r} {outer!r} {len(T)}")


if len(sys.argv) > 3 and sys.argv[3] == "--heat":
    heat_flows()
    sys.exit(0)
if len(sys.argv) > 3 and sys.argv[3] == "--cells":
    for (x, y, _), t in zip(*reversed(latest_fields())):
        print(f"{x!r} {y!r} {t!r}")
    sys.exit(0)

vertices = []
for a in angles:
    vertices += [(R1 * math.cos(a), R1 * math.sin(a)), (R2 * math.cos(a), R2 * math.sin(a))]
vtext = "\n".join(f"    ({x:.12g} {y:.12g} {z})" for z in (0, 0.011) for (x, y) in vertices)
blocks, edges, inner, outer, sides = [], [], [], [], []
for q in range(4):
    a, b = 2 * q, (2 * q + 2) % 8  # inner vertices of the quarter's two ends
    hexa = [a, a + 1, b + 1, b]
    blocks.append(f"    hex ({' '.join(str(v) for v in hexa + [v + 8 for v in hexa])}) ({N} {nq} 1) simpleGrading (1 1 1)")
    mid = angles[q] + math.pi / 4
    for k in (0, 8):
        z = 0 if k == 0 else 0.011
        edges.append(f"    arc {a + k} {b + k} ({R1 * math.cos(mid):.12g} {R1 * math.sin(mid):.12g} {z})")
        edges.append(f"    arc {a + 1 + k} {b + 1 + k} ({R2 * math.cos(mid):.12g} {R2 * math.sin(mid):.12g} {z})")
    inner.append(f"({a} {b} {b + 8} {a + 8})")
    outer.append(f"({a + 1} {a + 9} {b + 9} {b + 1})")
    sides.append(f"({' '.join(str(v) for v in hexa)}) ({' '.join(str(v + 8) for v in reversed(hexa))})")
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
    rod {{ type wall; faces ({' '.join(inner)}); }}
    housing {{ type wall; faces ({' '.join(outer)}); }}
    sides {{ type empty; faces ({' '.join(sides)}); }}
);
""")
write("system/controlDict", "dictionary", "controlDict", """application laplacianFoam;
startFrom startTime;
startTime 0;
stopAt endTime;
endTime 3;
deltaT 1;
writeControl timeStep;
writeInterval 3;
writeFormat ascii;
writePrecision 15;
runTimeModifiable false;
""")
write("system/fvSchemes", "dictionary", "fvSchemes", """ddtSchemes { default steadyState; }
gradSchemes { default Gauss linear; }
divSchemes { default none; }
laplacianSchemes { default Gauss linear corrected; }
interpolationSchemes { default linear; }
snGradSchemes { default corrected; }
""")
write("system/fvSolution", "dictionary", "fvSolution", """solvers
{
    T { solver PCG; preconditioner DIC; tolerance 1e-14; relTol 0; }
}
SIMPLE { nNonOrthogonalCorrectors 2; }
""")
write("constant/transportProperties", "dictionary", "transportProperties", "DT DT [0 2 -1 0 0 0 0] 1;\n")
write("0/T", "volScalarField", "T", f"""dimensions [0 0 0 1 0 0 0];
internalField uniform {0.5 * (T1 + T2)!r};
boundaryField
{{
    rod {{ type fixedValue; value uniform {T1!r}; }}
    housing {{ type fixedValue; value uniform {T2!r}; }}
    sides {{ type empty; }}
}}
""")

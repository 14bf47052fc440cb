#!/usr/bin/python3
"""vtkStreamTracer on the rigid rotation of trajectories_bench.

The field and seeds match the bench: u = -3y, v = 3x, w = 0 on the box
[-1,1] x [-1,1] x [0,0.25] in 32 x 32 x 2 cells (33 x 33 x 3 grid points,
where the linear field is exact under trilinear interpolation); 256 seeds
on rings of radius 0.2 to 0.8 at z = 0.1 (float positions, as the bench
stores them). RK4 forward with a fixed step given in cell widths (2 / 32).

Two parts:
  - timed: one vtkStreamTracer update over all 256 seeds, each traced for
    the same length, the bench's mean path length (6 r over 2 s at the mean
    radius 0.5, so the same number of points as one bench request);
    the median of --repeats updates;
  - accuracy: each seed on its own for 2 s (length 6 r), the largest
    relative radius error at its last point, as the bench reports it.

Usage: vtk_streamtracer.py [--step-cells S] [--repeats N]
"""
import argparse
import math
import statistics
import struct
import sys
import time

from vtkmodules.vtkCommonCore import vtkFloatArray, vtkPoints, vtkSMPTools, vtkVersion
from vtkmodules.vtkCommonDataModel import vtkImageData, vtkPolyData
from vtkmodules.vtkFiltersFlowPaths import vtkStreamTracer

OMEGA = 3.0
TIME = 2.0
STARTS = 256
CELL = 2.0 / 32.0


def field():
    image = vtkImageData()
    image.SetDimensions(33, 33, 3)
    image.SetOrigin(-1.0, -1.0, 0.0)
    image.SetSpacing(CELL, CELL, 0.125)
    velocity = vtkFloatArray()
    velocity.SetName("velocity")
    velocity.SetNumberOfComponents(3)
    velocity.SetNumberOfTuples(image.GetNumberOfPoints())
    for i in range(image.GetNumberOfPoints()):
        x, y, _ = image.GetPoint(i)
        velocity.SetTuple3(i, -OMEGA * y, OMEGA * x, 0.0)
    image.GetPointData().SetVectors(velocity)
    return image


def f32(v):
    """v rounded to a float, as the bench's start positions are."""
    return struct.unpack("f", struct.pack("f", v))[0]


def starts():
    out = []
    for i in range(STARTS):
        radius = 0.2 + 0.6 * i / (STARTS - 1)
        angle = 0.4 * i
        out.append((f32(radius * math.cos(angle)), f32(radius * math.sin(angle)), f32(0.1)))
    return out


def seeds(points):
    p = vtkPoints()
    for q in points:
        p.InsertNextPoint(q)
    poly = vtkPolyData()
    poly.SetPoints(p)
    return poly


def tracer(image, step, length):
    t = vtkStreamTracer()
    t.SetInputData(image)
    t.SetInputArrayToProcess(0, 0, 0, 0, "velocity")
    t.SetIntegratorTypeToRungeKutta4()
    t.SetIntegrationDirectionToForward()
    t.SetIntegrationStepUnit(vtkStreamTracer.LENGTH_UNIT)
    t.SetInitialIntegrationStep(step)
    t.SetMinimumIntegrationStep(step)
    t.SetMaximumIntegrationStep(step)
    t.SetMaximumNumberOfSteps(10**7)
    t.SetMaximumPropagation(length)
    t.SetComputeVorticity(False)
    return t


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--step-cells", type=float, default=0.41,
                        help="step length in cell widths (2 / 32)")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    vtkSMPTools.Initialize(1)
    image = field()
    points = starts()
    step = args.step_cells * CELL

    # Timed: all seeds, one length each (the bench's mean path length).
    mean_length = OMEGA * TIME * statistics.mean(math.hypot(x, y) for x, y, _ in points)
    t = tracer(image, step, mean_length)
    t.SetSourceData(seeds(points))
    t.Update()  # first update outside the timing (array look-ups, pipeline)
    seconds = []
    traced = 0
    for _ in range(args.repeats):
        t.Modified()
        start = time.perf_counter()
        t.Update()
        seconds.append(time.perf_counter() - start)
        traced = t.GetOutput().GetNumberOfPoints()
    median = statistics.median(seconds)

    # Accuracy: each seed for 2 s, the radius error at its last point.
    worst = 0.0
    steps = 0
    length = 0.0
    for q in points:
        r0 = math.hypot(q[0], q[1])
        a = tracer(image, step, OMEGA * TIME * r0)
        a.SetSourceData(seeds([q]))
        a.Update()
        out = a.GetOutput()
        n = out.GetNumberOfPoints()
        if n < 2:
            continue
        x, y, _ = out.GetPoint(n - 1)
        worst = max(worst, abs(math.hypot(x, y) - r0) / r0)
        for k in range(1, n):
            p0, p1 = out.GetPoint(k - 1), out.GetPoint(k)
            length += math.dist(p0, p1)
        steps += n - 1

    print(f"vtk {vtkVersion.GetVTKVersion()}, SMP backend {vtkSMPTools.GetBackend()}, "
          f"{vtkSMPTools.GetEstimatedNumberOfThreads()} thread(s)")
    print(f"step {args.step_cells:g} cells ({step:g}), {STARTS} seeds, length {mean_length:.4f} each")
    print(f"traced points {traced}")
    print(f"seconds {median:.6f} (median of {args.repeats}: "
          + ", ".join(f"{s:.4f}" for s in seconds) + ")")
    print(f"points/s {traced / median:.0f}")
    print(f"radius error after 2 s (0.95 turn, largest relative) {worst:.3e}")
    print(f"mean step in the accuracy run {length / max(steps, 1) / CELL:.4f} cells")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""libfieldviewer.so as an outside client binds it through ctypes: copied to
a private ~FIELD1.tmp, every name the solver binds resolved, integer setting
106 set, InitUserDLL3 answering 1 twice, and a second copy keeping its own
settings."""
import ctypes
import os
import shutil
import sys
import tempfile

SOLVER_BOUND = (
    "InitUserDLL3 LoadFlowField MakeImage set_v_int_arr set_v_flt_arr SetCurPar2 fpar "
    "Evaluate_fpar Evaluate_BL Evaluate_U Evaluate_Us get_a_arr get_I_arr FreeMemory "
    "LoadFldFromSolver MakeFishPreview UpdateSolverData free_mem_2 set_QVSUPPORT "
    "IGetVisualizationParameters CheckFLDversion SetProjectData create_params_val_and_cv_intrp"
).split()


def private_copy(library, folder, number):
    path = os.path.join(folder, "~FIELD%d.tmp" % number)
    shutil.copyfile(library, path)
    lib = ctypes.CDLL(path)
    for name in ("set_v_int_arr", "get_v_int_arr", "InitUserDLL3"):
        getattr(lib, name).restype = ctypes.c_int32
    lib.set_v_int_arr.argtypes = [ctypes.c_int32, ctypes.c_int32]
    lib.get_v_int_arr.argtypes = [ctypes.c_int32]
    lib.InitUserDLL3.argtypes = []
    return lib


def main(library):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        first = private_copy(library, folder, 1)
        missing = [name for name in SOLVER_BOUND if not hasattr(first, name)]
        if len(SOLVER_BOUND) != 23 or missing:
            failures.append("not bound: %s" % missing)
        if first.set_v_int_arr(106, 1) != 1:
            failures.append("set_v_int_arr(106, 1) did not answer 1")
        for call in (1, 2):
            if first.InitUserDLL3() != 1:
                failures.append("InitUserDLL3 call %d did not answer 1" % call)
        second = private_copy(library, folder, 2)
        if second.get_v_int_arr(106) != 0:
            failures.append("the second copy shares the first copy's settings")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

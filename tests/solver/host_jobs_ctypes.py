#!/usr/bin/env python3
"""The host-thread job exports of libflowsolver.so, called through ctypes as
an outside host would: with no request pending both answer 0, whether or not
the library entry has recorded the calling thread as the host's."""
import ctypes
import sys


def main(path):
    lib = ctypes.CDLL(path)
    jobs = [getattr(lib, name) for name in ("ConstructBody", "CollectFaceTriangles")]
    for job in jobs:
        job.restype = ctypes.c_int32
        job.argtypes = []
    failures = []
    for attached in (False, True):
        if attached:
            lib.DllMain.restype = ctypes.c_int32
            lib.DllMain.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]
            if lib.DllMain(None, 1, None) != 1:
                failures.append("DllMain attach failed")
        for job in jobs:
            result = job()
            if result != 0:
                failures.append("%s returned %d (attached: %s)" % (job.__name__, result, attached))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

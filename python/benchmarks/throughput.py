"""Extraction throughput from Python: threads, the binding's per-call
overhead, and extract_files on a LocalCluster against one process.

    python throughput.py [--repeat N] [--no-dask]

Run it with the package installed and TQEXTRACTOR_LIBRARY set, as
scripts/test-python.sh does. The images are the BMP prints of tests/data.
"""
import argparse
import concurrent.futures
import ctypes
import os
import threading
import time
from pathlib import Path

import tqextractor
from tqextractor._library import tqe

DATA = Path(__file__).resolve().parents[2] / "tests" / "data"
PATHS = sorted(DATA.glob("*_right_*.bmp"))


def rate(count, seconds):
    return "%7.1f images/s" % (count / seconds)


def threads(images, repeat):
    work = images * repeat
    local = threading.local()

    def one(item):
        if not hasattr(local, "extractor"):
            local.extractor = tqextractor.Extractor()
        return local.extractor.extract(*item)

    base = None
    for n in (1, 2, 4, 8):
        with concurrent.futures.ThreadPoolExecutor(n) as pool:
            list(pool.map(one, images))  # every thread's handle made beforehand
            start = time.perf_counter()
            list(pool.map(one, work))
            seconds = time.perf_counter() - start
        base = base or seconds
        print("threads %d: %s  speed-up %.2f" % (n, rate(len(work), seconds), base / seconds))


def best_of(function, calls, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            function()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def overhead(images):
    pixels, dpi = images[0]
    height, width = pixels.shape
    extractor = tqextractor.Extractor()
    handle = extractor._handle
    out, size, quality = ctypes.create_string_buffer(1024), ctypes.c_int(), ctypes.c_int()
    tqe.TQE_SetTemplateType(handle, 2002)
    address = pixels.ctypes.data
    raw = best_of(lambda: tqe.TQE_Extract(handle, address, width, height, dpi, out,
                                          ctypes.byref(size), ctypes.byref(quality)), 50)
    wrapped = best_of(lambda: extractor.extract(pixels, dpi), 50)
    fresh = best_of(lambda: tqextractor.extract(pixels, dpi), 50)
    mode = ctypes.c_int()
    trivial = best_of(lambda: tqe.TQE_GetMode(handle, ctypes.byref(mode)), 20000)
    print("one %dx%d print: C call through ctypes %.3f ms, Extractor.extract %.3f ms "
          "(+%.1f us), extract() with its own handle %.3f ms (+%.1f us)"
          % (width, height, raw * 1e3, wrapped * 1e3, (wrapped - raw) * 1e6, fresh * 1e3,
             (fresh - raw) * 1e6))
    print("a trivial C call (TQE_GetMode) through ctypes: %.2f us" % (trivial * 1e6))


def dask(repeat):
    import distributed
    import tqextractor.dask

    paths = [str(p) for p in PATHS] * repeat
    start = time.perf_counter()
    serial = [tqextractor.extract(*tqextractor.load_image(p)) for p in paths]
    print("serial, this process:        %s" % rate(len(paths), time.perf_counter() - start))
    for workers in (1, 4):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            tqextractor.dask.extract_files(paths[:workers * 4], client)  # workers warmed up
            start = time.perf_counter()
            found = tqextractor.dask.extract_files(paths, client)
            seconds = time.perf_counter() - start
        assert found == serial
        print("extract_files, %d process%s: %s" % (workers, "es" if workers > 1 else "  ",
                                                  rate(len(paths), seconds)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=40)
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()
    print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    images = [tqextractor.load_image(p) for p in PATHS]
    overhead(images)
    threads(images, args.repeat)
    if not args.no_dask:
        dask(args.repeat)
    print("load average: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()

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

import numpy as np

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
            start, cpu = time.perf_counter(), time.process_time()
            list(pool.map(one, work))
            seconds = time.perf_counter() - start
            cpu = time.process_time() - cpu
        base = base or seconds
        # Cores kept busy: near n when the calls run in parallel, near 1 if
        # the GIL serialised them, whatever else loads the machine.
        print("threads %d: %s  speed-up %.2f  cores busy %.2f"
              % (n, rate(len(work), seconds), base / seconds, cpu / seconds))


def best_of(function, calls, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            function()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def overhead(images):
    """The binding's own work per call, measured apart from the extraction:
    on an image that the library refuses at once, and in building the Template."""
    pixels, dpi = images[0]
    blank = np.zeros((64, 64), np.uint8)
    extractor = tqextractor.Extractor()
    handle = extractor._handle
    out, size, quality = ctypes.create_string_buffer(1024), ctypes.c_int(), ctypes.c_int()
    address = blank.ctypes.data
    raw = best_of(lambda: tqe.TQE_Extract(handle, address, 64, 64, 500, out,
                                          ctypes.byref(size), ctypes.byref(quality)), 5000)

    def refused():
        try:
            extractor.extract(blank, 500)
        except tqextractor.TQEError:
            pass

    wrapped = best_of(refused, 5000)
    t = extractor.extract(pixels, dpi)
    build = best_of(lambda: tqextractor.Template(t.data, t.format, t.quality, t.status), 5000)
    handle_cost = best_of(lambda: tqextractor.Extractor().close(), 2000)
    mode = ctypes.c_int()
    trivial = best_of(lambda: tqe.TQE_GetMode(handle, ctypes.byref(mode)), 20000)
    extraction = best_of(lambda: extractor.extract(pixels, dpi), 20)
    print("a trivial C call (TQE_GetMode) through ctypes: %.2f us" % (trivial * 1e6))
    print("Extractor.extract around the C call: checks and call %.1f us (refused image: C %.1f "
          "us, from Python %.1f us, with the exception), Template of %d minutiae %.1f us"
          % ((wrapped - raw) * 1e6, raw * 1e6, wrapped * 1e6, len(t.minutiae), build * 1e6))
    print("extract() also makes and frees a handle: %.1f us; one extraction of the %dx%d "
          "print takes %.2f ms" % (handle_cost * 1e6, pixels.shape[1], pixels.shape[0],
                                   extraction * 1e3))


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

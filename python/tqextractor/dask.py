"""Batch jobs on a dask.distributed cluster.

The same code runs on a LocalCluster and on a real cluster
(Client("scheduler:8786")). Every worker needs this package and the C
libraries installed, and for extract_files the image paths must name the
same files on every worker (a shared file system).
"""
from __future__ import annotations

import heapq
import itertools
import os
from typing import Any, List, Optional, Sequence, Tuple

from distributed import Client

from ._arrays import as_bytes
from .extraction import Extractor, Template
from .images import PathLike, load_image
from .matching import Candidate, Gallery, Matcher, _lib


def _split(count: int, parts: int) -> List[Tuple[int, int]]:
    """count items cut into parts contiguous runs of nearly equal length."""
    parts = max(1, min(parts, count))
    return [(i * count // parts, (i + 1) * count // parts) for i in range(parts)]


def _total_threads(client: Client) -> int:
    return max(1, sum(client.nthreads().values()))


def _extract_batch(paths: Sequence[str], dpi: Optional[int], options: dict) -> List[Template]:
    # Runs on a worker: the library was loaded once, when the worker first
    # imported this package; one handle serves the whole batch.
    with Extractor(**options) as extractor:
        out = []
        for path in paths:
            image, file_dpi = load_image(path)
            out.append(extractor.extract(image, file_dpi if dpi is None else dpi))
        return out


def extract_files(paths: Sequence[PathLike], client: Client, dpi: Optional[int] = None,
                  batches_per_thread: int = 4, **extract_options: Any) -> List[Template]:
    """Loads and extracts every image file on the cluster's workers.

    Returns the templates in the order of paths. dpi overrides the resolution
    that load_image reads from each file; extract_options are the keywords of
    Extractor (format, mode, size_limit, contrast_gate, ...). The paths are
    cut into batches_per_thread contiguous batches per worker thread. The
    first failing file raises its error (TQEError, FileNotFoundError, ...).
    """
    names = [os.fsdecode(os.fspath(p)) for p in paths]
    runs = _split(len(names), _total_threads(client) * batches_per_thread)
    futures = [client.submit(_extract_batch, names[a:b], dpi, extract_options, pure=False)
               for a, b in runs if b > a]
    return [template for batch in client.gather(futures) for template in batch]


def _prepare_shard(templates: Sequence[bytes]):
    return Gallery(templates)


def _search_shard(gallery, first: int, probes: Sequence[bytes], top: int,
                  options: dict) -> List[List[Tuple[int, int]]]:
    with Matcher(**options) as matcher:
        return [[(first + c.index, c.score) for c in matcher.identify(p, gallery, top)]
                for p in probes]


def identify_many(probes: Sequence[Any], gallery: Sequence[Any], client: Client, top: int = 1,
                  **matcher_options: Any) -> List[List[Candidate]]:
    """The best top gallery entries for each probe, as lists of Candidate.

    The gallery is cut into one shard per worker and scattered once; each
    shard is prepared on its worker and stays there while every probe is
    searched in it. The shards' partial top lists are then merged, highest
    score first, the lower gallery index first among equal scores (as
    identify orders them). matcher_options are the keywords of Matcher.
    """
    _lib()  # a clear error here when the matcher library is missing
    if top < 1:
        raise ValueError("top must be at least 1, not %d" % top)
    entries = [as_bytes(t, "template") for t in gallery]
    probe_bytes = [as_bytes(p, "probe") for p in probes]
    if not entries:
        raise ValueError("a gallery needs at least one template")
    workers = list(client.scheduler_info()["workers"])
    shards = _split(len(entries), len(workers))
    scattered = client.scatter([entries[a:b] for a, b in shards], workers=workers or None,
                               hash=False)
    holders = client.who_has(scattered)
    # Every task of a shard runs where its data lies.
    places = [list(holders[f.key]) for f in scattered]
    prepared = [client.submit(_prepare_shard, f, workers=w, allow_other_workers=False,
                              pure=False) for f, w in zip(scattered, places)]
    # Each shard's probes are searched in as many batches as a worker has threads.
    batches = [probe_bytes[a:b] for a, b in
               _split(len(probe_bytes), max(1, _total_threads(client) // len(shards)))]
    tasks = [[client.submit(_search_shard, g, first, batch, top, matcher_options, workers=w,
                            allow_other_workers=False, pure=False) for batch in batches]
             for g, w, (first, _) in zip(prepared, places, shards)]
    per_shard = [[found for batch in shard for found in batch] for shard in client.gather(tasks)]
    return [[Candidate(index, score) for index, score in
             heapq.nsmallest(top, itertools.chain(*lists), key=lambda c: (-c[1], c[0]))]
            for lists in zip(*per_shard)]

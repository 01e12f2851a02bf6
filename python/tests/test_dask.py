import pytest

distributed = pytest.importorskip("distributed")

import tqextractor
import tqextractor.dask
from conftest import DATA, PRINTS, needs_matcher

PATHS = [DATA / (name + ".bmp") for name in PRINTS] + [DATA / "right_thumb_800.wsq"]


@pytest.fixture(scope="module")
def client():
    # Four worker processes on the loopback interface, no dashboard.
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


def serial_extract(path, **options):
    pixels, dpi = tqextractor.load_image(path)
    return tqextractor.extract(pixels, options.pop("dpi", dpi), **options)


def test_extract_files_equal_serial_in_input_order(client):
    paths = PATHS * 3
    for options in [{}, {"format": "native", "size_limit": 1024}]:
        templates = tqextractor.dask.extract_files(paths, client, **options)
        assert templates == [serial_extract(p, **options) for p in paths]
    # The first failing file raises its own error.
    with pytest.raises(FileNotFoundError):
        tqextractor.dask.extract_files(PATHS + [DATA / "missing.bmp"], client)


@needs_matcher
def test_identify_many_equals_serial(client):
    gallery = [serial_extract(p, format="native", size_limit=1024) for p in PATHS] * 2
    probes = gallery[2:6]
    for top in (1, 3, len(gallery) + 5):
        found = tqextractor.dask.identify_many(probes, gallery, client, top=top)
        assert found == [tqextractor.identify(p, gallery, top=top) for p in probes]
    # Each probe finds itself and its copy first, wherever the shards cut.
    assert [f[:2] for f in found] == [[(i, 9999), (i + len(PATHS), 9999)] for i in range(2, 6)]

import os
import subprocess
import sys

import tqextractor

SCRIPT = """
import numpy, tqextractor
print(tqextractor.library_version(), tqextractor.matcher_available())
try:
    tqextractor.match(b"a", b"b")
except tqextractor.LibraryUnavailableError as e:
    print("matching:", e)
try:
    tqextractor.wsq_encode(numpy.zeros((8, 8), numpy.uint8))
except tqextractor.LibraryUnavailableError as e:
    print("wsq_encode:", e)
"""


def run(**environment):
    env = {k: v for k, v in os.environ.items()
           if k not in ("TQEMATCHER_LIBRARY", "TQEWSQ_LIBRARY")}
    env.update(environment)
    return subprocess.run([sys.executable, "-c", SCRIPT], env=env, capture_output=True,
                          text=True, cwd="/")


def test_the_package_works_without_the_optional_libraries():
    result = run()
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "TQ_SDK_v3.9.1.123 False"
    assert lines[1].startswith("matching: tqextractor: matching needs the library libtqematcher")
    assert "TQEMATCHER_LIBRARY" in lines[1]
    assert lines[2].startswith("wsq_encode: tqextractor: wsq_encode needs the library libtqewsq")


def test_a_missing_library_is_one_clear_import_error(tmp_path):
    result = run(TQEXTRACTOR_LIBRARY=str(tmp_path / "libtqextractor.so"))
    if tqextractor._library.os.path.exists(
            os.path.join(os.path.dirname(tqextractor.__file__), "libtqextractor.so.1")):
        return  # a library beside the package is found first
    assert result.returncode != 0
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: tqextractor: the TQExtractor C library was not found")
    assert "TQEXTRACTOR_LIBRARY" in last

import os
import subprocess
import threading

import numpy as np
import pytest

import tqextractor
from conftest import DATA, PRINTS

FORMATS = ["native", "iso", "ansi"]


def c_program_extract(tmp_path, name, format):
    """What the C example program writes and prints for one print (position check on)."""
    program = os.environ.get("TQE_EXTRACT_PROGRAM")
    if not program:
        pytest.skip("TQE_EXTRACT_PROGRAM names no C extraction program")
    out = tmp_path / (name + "." + format)
    result = subprocess.run([program, str(DATA / (name + ".bmp")), str(out), "--format", format],
                            check=True, capture_output=True, text=True)
    fields = dict(line.split(":", 1) for line in result.stdout.splitlines())
    return out.read_bytes(), {key: value.strip() for key, value in fields.items()}


@pytest.mark.parametrize("format", FORMATS)
def test_templates_equal_the_c_programs(tmp_path, images, format):
    with tqextractor.Extractor(format=format, position_check=True) as extractor:
        for name in PRINTS:
            c_bytes, c_printed = c_program_extract(tmp_path, name, format)
            template = extractor.extract(*images[name])
            assert template.data == c_bytes, name
            assert template.quality == int(c_printed["quality"]), name
            assert len(template.minutiae) == int(c_printed["minutiae"]), name
            expected = "centred" if template.status == 0 else template.status_text
            assert c_printed["position"] == expected, name
            # Without the position check, the same template and no hint.
            plain = tqextractor.extract(*images[name], format=format)
            assert plain.data == template.data and plain.status == 0


def test_minutiae_read_from_each_format_agree(images):
    pixels, dpi = images["plain_right_ring"]
    by_format = {f: tqextractor.extract(pixels, dpi, format=f) for f in FORMATS}
    native, iso, ansi = (by_format[f].minutiae for f in FORMATS)
    assert len(native) > 12
    with tqextractor.Extractor(format="native") as extractor:
        assert extractor.minutiae_count(by_format["native"]) == len(native)
    # The records carry image coordinates, the native template feature-area ones.
    assert np.array_equal(iso[["x", "y", "type"]], ansi[["x", "y", "type"]])
    dx, dy = iso["x"].astype(int) - native["x"], iso["y"].astype(int) - native["y"]
    # One offset, up to the halved coordinates of the native template's compact form.
    assert np.ptp(dx) <= 1 and np.ptp(dy) <= 1
    turn = (iso["angle"].astype(int) - native["angle"]) % 360
    assert np.all(np.minimum(abs(turn - 180), 360 - abs(turn - 180)) <= 2)


def test_parameters_reach_the_handle(images):
    pixels, dpi = images["plain_right_index"]
    with tqextractor.Extractor(mode=1002, format="native", size_limit=300,
                               contrast_gate=False) as extractor:
        assert (extractor.mode, extractor.size_limit, extractor.contrast_gate) == (1002, 288, False)
        template = extractor.extract(pixels, dpi)
        assert 0 < len(template.data) <= 288
    assert template != tqextractor.extract(pixels, dpi, format="native")


def test_contrast_gate_switch(images):
    # A print centred on a white frame that fills 87 % of the image.
    pixels, dpi = images["ink_right_thumb"]
    height, width = pixels.shape
    framed = np.full((height * 5 // 2, width * 5 // 2), 255, np.uint8)
    framed[height * 3 // 4:][:height, width * 3 // 4:][:, :width] = pixels
    with pytest.raises(tqextractor.TQEError) as failure:
        tqextractor.extract(framed, dpi)
    assert (failure.value.status, failure.value.text) == (-302, "ERROR: Extraction failed")
    assert len(tqextractor.extract(framed, dpi, contrast_gate=False).minutiae) > 12


def test_template_key_and_cipher(images):
    template = tqextractor.extract(*images["plain_right_little"])
    key = bytes(range(32))
    with tqextractor.Extractor() as default, tqextractor.Extractor(key=key) as keyed:
        sealed = keyed.encrypt(template)
        assert len(sealed) % 32 == 0 and sealed != default.encrypt(template)
        assert keyed.decrypt(sealed)[:len(template.data)] == template.data
        assert default.decrypt(sealed)[:len(template.data)] != template.data


def test_threads_with_a_handle_each_give_the_serial_results(images):
    serial = [tqextractor.extract(*images[name]) for name in PRINTS]
    results = [None] * len(PRINTS)

    def work(i):
        with tqextractor.Extractor() as extractor:
            for _ in range(3):
                results[i] = extractor.extract(*images[PRINTS[i]])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(PRINTS))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial


def test_library_version():
    assert tqextractor.library_version() == "TQ_SDK_v3.9.1.123"

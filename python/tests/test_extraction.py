import ctypes
import os
import subprocess
import threading

import numpy as np
import pytest

import tqextractor
from tqextractor._library import tqe
from conftest import DATA, PRINTS

FORMATS = ["native", "iso", "ansi"]


def c_program_template(tmp_path, name, format):
    """The template that the C example program writes for one print."""
    program = os.environ.get("TQE_EXTRACT_PROGRAM")
    if not program:
        pytest.skip("TQE_EXTRACT_PROGRAM names no C extraction program")
    out = tmp_path / (name + "." + format)
    subprocess.run([program, str(DATA / (name + ".bmp")), str(out), "--format", format],
                   check=True, capture_output=True)
    return out.read_bytes()


def c_call_extract(pixels, dpi, format):
    """Status, quality and minutiae count straight from the C functions, position check on."""
    handle, on = ctypes.c_void_p(), ctypes.c_int(1)
    size, quality, count = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    out = ctypes.create_string_buffer(1024)
    assert tqe.TQE_Create(ctypes.byref(handle)) == 0
    try:
        tqe.TQE_SetTemplateType(handle, tqextractor.FORMATS[format])
        tqe.TQE_SetParameter(handle, 301, ctypes.byref(on))
        status = tqe.TQE_Extract(handle, pixels.ctypes.data, pixels.shape[1], pixels.shape[0],
                                 dpi, out, ctypes.byref(size), ctypes.byref(quality))
        assert tqe.TQE_GetFeatureNumber(handle, out, size, ctypes.byref(count)) == 0
        return status, quality.value, count.value
    finally:
        tqe.TQE_Delete(handle)


@pytest.mark.parametrize("format", FORMATS)
def test_templates_equal_the_c_interfaces(tmp_path, images, format):
    with tqextractor.Extractor(format=format, position_check=True) as extractor:
        for name in PRINTS:
            template = extractor.extract(*images[name])
            assert template.data == c_program_template(tmp_path, name, format), name
            assert (template.status, template.quality, len(template.minutiae)) == \
                c_call_extract(*images[name], format), name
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


def test_a_position_hint_comes_with_the_template(images):
    # The print in the top left quarter of a white frame: its core lies high.
    pixels, dpi = images["plain_right_little"]
    framed = np.full((pixels.shape[0] * 2, pixels.shape[1] * 2), 255, np.uint8)
    framed[:pixels.shape[0], :pixels.shape[1]] = pixels
    with tqextractor.Extractor(position_check=True, contrast_gate=False) as extractor:
        hinted = extractor.extract(framed, dpi)
    assert (hinted.status, hinted.status_text) == (-358, "ERROR: Move finger to bottom")
    assert hinted.data == tqextractor.extract(framed, dpi, contrast_gate=False).data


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

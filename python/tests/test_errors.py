import numpy as np
import pytest

import tqextractor
import tqextractor.extraction
import tqextractor.images
import tqextractor.quality_score
from conftest import DATA

GOOD = np.zeros((40, 40), np.uint8)
BAD_IMAGES = [
    (GOOD.astype(np.float32), TypeError),
    (GOOD.astype(np.uint16), TypeError),
    (GOOD.astype(bool), TypeError),
    (GOOD.tolist(), TypeError),
    (b"\x00" * 1600, TypeError),
    (np.zeros((40, 40, 3), np.uint8), ValueError),
    (np.zeros(1600, np.uint8), ValueError),
    (np.zeros((0, 40), np.uint8), ValueError),
]
EXTRACTOR = tqextractor.Extractor()
CALLS = [
    lambda image: tqextractor.extract(image),
    lambda image: EXTRACTOR.extract(image),
    lambda image: tqextractor.quality(image),
    lambda image: tqextractor.to_png(image),
    lambda image: tqextractor.to_jpeg(image),
    lambda image: tqextractor.draw(image, b"\x45" + b"\x00" * 7),
]


class NoLibrary:
    def __getattr__(self, name):
        raise AssertionError("the C library was called: " + name)


@pytest.mark.parametrize("image, error", BAD_IMAGES, ids=range(len(BAD_IMAGES)))
def test_bad_images_are_refused_before_any_c_call(monkeypatch, image, error):
    for module in (tqextractor.extraction, tqextractor.images, tqextractor.quality_score):
        monkeypatch.setattr(module, "tqe", NoLibrary())
    for call in CALLS:
        with pytest.raises(error):
            call(image)


def test_a_strided_view_is_taken_as_its_pixels(images):
    pixels, dpi = images["plain_right_little"]
    wide = np.zeros((pixels.shape[0], pixels.shape[1] * 2), np.uint8)
    wide[:, ::2] = pixels
    assert tqextractor.extract(wide[:, ::2], dpi) == tqextractor.extract(pixels, dpi)


def test_library_statuses_carry_code_and_text():
    cases = [
        (lambda: tqextractor.extract(GOOD), -302, "ERROR: Extraction failed"),
        (lambda: tqextractor.extract(GOOD, dpi=0), -112, "ERROR: Invalid parameters"),
        (lambda: tqextractor.Extractor(mode=1013), -311, "ERROR: Undefined mode"),
        (lambda: tqextractor.wsq_decode(b"\xff\xa0\xff\xa2\x00"), -1, "ERROR"),
    ]
    for call, status, text in cases:
        with pytest.raises(tqextractor.TQEError) as failure:
            call()
        assert (failure.value.status, failure.value.text) == (status, text)
        assert str(failure.value) == "%s (status %d)" % (text, status)


def test_missing_and_corrupt_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        tqextractor.load_image(tmp_path / "missing.bmp")
    bmp = (DATA / "plain_right_little.bmp").read_bytes()
    wsq = (DATA / "left_little_card_512.wsq").read_bytes()
    for name, data in [("short.bmp", bmp[:600]), ("header.bmp", bmp[:54]),
                       ("short.wsq", wsq[:len(wsq) // 2]), ("head.wsq", wsq[:40])]:
        (tmp_path / name).write_bytes(data)
        with pytest.raises(tqextractor.TQEError) as failure:
            tqextractor.load_image(tmp_path / name)
        assert failure.value.status == -1, name
    (tmp_path / "text.bmp").write_bytes(b"not an image")
    with pytest.raises(ValueError):
        tqextractor.load_image(tmp_path / "text.bmp")


def test_bad_options_and_closed_handles():
    with pytest.raises(ValueError):
        tqextractor.Extractor(format="pdf")
    with pytest.raises(ValueError):
        tqextractor.Extractor(key=b"short")
    with pytest.raises(TypeError):
        tqextractor.extract(GOOD, dpi=500.0)
    extractor = tqextractor.Extractor()
    extractor.close()
    with pytest.raises(ValueError):
        extractor.extract(GOOD)
    with pytest.raises(ValueError):
        tqextractor.draw(GOOD, b"FMR\x00 20\x00\x00\x00\x01\x00")  # announces 256 bytes

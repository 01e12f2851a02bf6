import csv

import numpy as np
import pytest

import tqextractor
from conftest import DATA, RAW_PRINTS, needs_wsq_encoder, raw_print

ALL_BMP = ["plain_right_index", "plain_right_little", "plain_right_middle", "plain_right_ring",
           "ink_right_index", "ink_right_little", "ink_right_middle", "ink_right_ring",
           "ink_right_thumb"]


def reference_classes():
    with open(DATA / "nfiq" / "features.tsv") as f:
        return {row["image"]: int(row["class"]) for row in csv.DictReader(f, delimiter="\t")}


def test_quality_classes_equal_the_reference():
    expected = reference_classes()
    found = {}
    for name in ALL_BMP:
        found[name] = tqextractor.quality(tqextractor.load_image(DATA / (name + ".bmp"))[0])
    for name in RAW_PRINTS:
        found[name] = tqextractor.quality(raw_print(name))
    assert {name: q.nfiq_class for name, q in found.items()} == \
        {name: expected[name] for name in found}
    for q in found.values():
        assert q.score == 120 - 20 * q.nfiq_class and 0 <= q.custom_score <= 100


def test_load_image_bmp_and_wsq():
    pixels, dpi = tqextractor.load_image(DATA / "plain_right_little.bmp")
    assert pixels.shape == (432, 320) and pixels.dtype == np.uint8 and dpi == 500
    grey, _ = tqextractor.load_image(DATA / "gray_3x2.bmp")
    assert grey.shape == (2, 3)
    # Wider than the library's WSQ file loader takes: read through the buffer form.
    for name in RAW_PRINTS:
        decoded, dpi = tqextractor.load_image(DATA / (name + ".wsq"))
        raw = raw_print(name)
        assert decoded.shape == raw.shape and dpi == 500
        assert np.mean(np.abs(decoded.astype(int) - raw)) < 4, name  # lossy, but this image


def test_png_and_jpeg_bytes():
    pixels = raw_print("left_little_card_512")[:300, :200]
    png = tqextractor.to_png(pixels)
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert (int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")) == (200, 300)
    jpeg = tqextractor.to_jpeg(pixels)
    assert jpeg[:2] == b"\xff\xd8" and jpeg[-2:] == b"\xff\xd9"
    sof = jpeg.index(b"\xff\xc0")
    assert (int.from_bytes(jpeg[sof + 5:sof + 7], "big"),
            int.from_bytes(jpeg[sof + 7:sof + 9], "big")) == (300, 200)


def test_draw_marks_the_minutiae_on_the_image(images):
    pixels, dpi = images["plain_right_middle"]
    template = tqextractor.extract(pixels, dpi, format="iso")
    rgb = tqextractor.draw(pixels, template)
    assert rgb.shape == pixels.shape + (3,) and rgb.dtype == np.uint8
    # The outline colour 0x0F0FFF and the fill 0x37CDFF where minutiae are drawn...
    marked = np.all(rgb == (0x0F, 0x0F, 0xFF), axis=2) | np.all(rgb == (0x37, 0xCD, 0xFF), axis=2)
    assert marked.sum() > 20 * len(template.minutiae)
    for m in template.minutiae:  # each at the record's own coordinates
        assert marked[m["y"], m["x"]], (m["x"], m["y"])
    # ...and elsewhere the grey image.
    assert np.array_equal(rgb[~marked], np.repeat(pixels[~marked][:, None], 3, axis=1))


@needs_wsq_encoder
@pytest.mark.parametrize("rate", ["0.75", "2.25"])
def test_wsq_encode_equals_the_reference_streams(rate):
    for name in ["plain_right_little", "ink_right_thumb", "left_little_card_512"]:
        if name in RAW_PRINTS:
            pixels = raw_print(name)
        else:
            pixels, _ = tqextractor.load_image(DATA / (name + ".bmp"))
        stream = tqextractor.wsq_encode(pixels, rate=float(rate))
        assert stream == (DATA / "wsq-reference" / ("rate-" + rate) / (name + ".wsq")).read_bytes()
        decoded = tqextractor.wsq_decode(stream)
        assert decoded.shape == pixels.shape
        assert np.corrcoef(decoded.ravel(), pixels.ravel())[0, 1] > 0.9, name  # lossy


@needs_wsq_encoder
def test_wsq_encode_refuses_a_bad_rate():
    for rate in (0.0, -1.0, float("nan")):
        with pytest.raises(tqextractor.TQEError) as failure:
            tqextractor.wsq_encode(raw_print("left_little_card_512"), rate=rate)
        assert failure.value.status == -1

from pathlib import Path

import numpy as np
import pytest

import tqextractor

DATA = Path(__file__).resolve().parents[2] / "tests" / "data"

# Real prints that the library extracts, as BMP files.
PRINTS = ["plain_right_index", "plain_right_little", "plain_right_middle", "plain_right_ring",
          "ink_right_index", "ink_right_thumb"]

# The raw 8-bit prints and their sizes (width, height).
RAW_PRINTS = {"left_little_card_512": (512, 512), "right_thumb_800": (800, 800),
              "right_four_plain_1600x976": (1600, 976)}


def raw_print(name):
    width, height = RAW_PRINTS[name]
    return np.fromfile(DATA / (name + ".raw"), np.uint8).reshape(height, width)


@pytest.fixture(scope="session")
def images():
    """The BMP prints by name, as (pixels, dpi)."""
    return {name: tqextractor.load_image(DATA / (name + ".bmp")) for name in PRINTS}


needs_matcher = pytest.mark.skipif(not tqextractor.matcher_available(),
                                   reason="the matcher library is not installed")
needs_wsq_encoder = pytest.mark.skipif(not tqextractor.images._wsq_encoder,
                                       reason="the WSQ encoder library is not installed")

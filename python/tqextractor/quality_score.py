"""The NFIQ-based image quality score."""
from __future__ import annotations

import ctypes
from typing import NamedTuple

import numpy as np

from ._arrays import as_image
from ._library import tqe
from .errors import check
from .images import _SERVICE_HANDLE


class Quality(NamedTuple):
    """nfiq_class: the NFIQ class, 1 (best) to 5. score: 100, 80, 60, 40 or 20
    for classes 1 to 5. custom_score: 0 to 100, growing with the share of good
    blocks, the reliable minutiae and the foreground area."""

    nfiq_class: int
    score: int
    custom_score: int


def quality(image: np.ndarray) -> Quality:
    """Rates a 500 dpi grey image (2-D uint8 array)."""
    pixels = as_image(image)
    height, width = pixels.shape
    score, custom = ctypes.c_int(), ctypes.c_int()
    check(tqe.TQE_GetQualityScoreEx(_SERVICE_HANDLE, pixels.ctypes.data, width, height,
                                    ctypes.byref(score), ctypes.byref(custom)))
    return Quality((120 - score.value) // 20, score.value, custom.value)

"""Checks of the arrays and byte strings handed to the C libraries."""
from __future__ import annotations

from typing import Union

import numpy as np

BytesLike = Union[bytes, bytearray, memoryview]

# The largest count (of pixels or bytes) a C int can describe.
_MAX_INT = 2**31 - 1


def as_image(image: object) -> np.ndarray:
    """The image as a C-contiguous 2-D uint8 array, checked before any C call.

    TypeError for anything but a numpy.ndarray of dtype uint8, ValueError for
    an array that is not 2-D (height, width) or has no pixels.
    """
    if not isinstance(image, np.ndarray):
        raise TypeError("image must be a numpy.ndarray, not %s" % type(image).__name__)
    if image.dtype != np.uint8:
        raise TypeError("image must have dtype uint8, not %s" % image.dtype)
    if image.ndim != 2:
        raise ValueError("image must be 2-D (height, width), not of shape %s" % (image.shape,))
    if image.size == 0:
        raise ValueError("image must have at least one pixel, not shape %s" % (image.shape,))
    if image.size > _MAX_INT:
        raise ValueError("image of shape %s is too large" % (image.shape,))
    return np.ascontiguousarray(image)


def as_bytes(data: object, what: str = "data") -> bytes:
    """bytes, bytearray, memoryview or an object with __bytes__ (a Template) as bytes."""
    bytes_like = isinstance(data, (bytes, bytearray, memoryview))
    if not bytes_like and not hasattr(type(data), "__bytes__"):
        raise TypeError("%s must be bytes-like, not %s" % (what, type(data).__name__))
    data = bytes(data)  # type: ignore[call-overload]
    if len(data) > _MAX_INT:
        raise ValueError("%s is too large" % what)
    return data

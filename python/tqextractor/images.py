"""Images in and out: BMP and WSQ loading, WSQ decoding, PNG and JPEG
encoding, and drawing a template's minutiae over its image."""
from __future__ import annotations

import atexit
import ctypes
import os
import re
import sys
from typing import Optional, Tuple, Union

import numpy as np

from ._arrays import BytesLike, as_bytes, as_image
from ._library import OptionalLibrary, Surface, tqe
from ._records import declared_length
from .errors import TQEError, check, status_text

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# Room the BMP file loader needs: its largest bitmap.
_BMP_FILE_PIXELS = 2560 * 2550
# The largest image the WSQ buffer loader decodes.
_WSQ_MAX_PIXELS = 1 << 26
_WSQ_SOI, _WSQ_SOF, _WSQ_COM = 0xFFA0, 0xFFA2, 0xFFA8
# A stored resolution is used only when it is plausible for a fingerprint scan.
_DPI_RANGE = range(250, 1001)
_DEFAULT_DPI = 500


_wsq_encoder = OptionalLibrary(
    "tqewsq", "TQEWSQ_LIBRARY",
    {"TQW_EncodeWsq": [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_double,
                       ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]},
    "wsq_encode")


def _service_handle() -> ctypes.c_void_p:
    # The image output and quality functions only test their handle for
    # NULL and use nothing in it, so one handle serves every thread.
    handle = ctypes.c_void_p()
    check(tqe.TQE_Create(ctypes.byref(handle)))
    atexit.register(tqe.TQE_Delete, handle)
    return handle


_SERVICE_HANDLE = _service_handle()


def _plausible_dpi(value: int) -> int:
    return value if value in _DPI_RANGE else _DEFAULT_DPI


def load_image(path: PathLike) -> Tuple[np.ndarray, int]:
    """Loads a BMP or WSQ image (told apart by its first bytes).

    Returns the grey pixels as a 2-D uint8 array and the resolution in dots
    per inch that the file stores (BMP pixels per metre, the PPI of a WSQ
    comment), or 500 when it stores none between 250 and 1000.
    FileNotFoundError for a missing file, ValueError for a file that is
    neither format, TQEError for one the library cannot decode.
    """
    with open(path, "rb") as f:
        head = f.read(2)
        if head == b"BM":
            f.seek(38)
            pixels_per_metre = int.from_bytes(f.read(4), "little")
            return _load_bmp(path), _plausible_dpi(round(pixels_per_metre * 0.0254))
        if head == b"\xff\xa0":
            data = head + f.read()
            return wsq_decode(data), _plausible_dpi(_wsq_ppi(data) or 0)
    raise ValueError("%s is neither a BMP nor a WSQ image" % os.fsdecode(path))


def _narrow_path(path: PathLike) -> bytes:
    # The library opens narrow paths with the C library: the file system's
    # encoding, on Windows the ANSI code page.
    name = os.fspath(path)
    if sys.platform == "win32" and isinstance(name, str):
        return name.encode("mbcs")
    return os.fsencode(name)


def _load_bmp(path: PathLike) -> np.ndarray:
    buffer = np.empty(_BMP_FILE_PIXELS, np.uint8)
    width, height = ctypes.c_int(), ctypes.c_int()
    check(tqe.TQE_LoadImageFromBMPFile(_narrow_path(path), buffer.ctypes.data,
                                       ctypes.byref(width), ctypes.byref(height)))
    return buffer[:width.value * height.value].reshape(height.value, width.value).copy()


def _wsq_segments(data: bytes):
    """(marker, offset of the segment's payload, payload length) up to the frame header."""
    if len(data) < 2 or int.from_bytes(data[:2], "big") != _WSQ_SOI:
        return
    offset = 2
    while offset + 4 <= len(data):
        marker = int.from_bytes(data[offset:offset + 2], "big")
        length = int.from_bytes(data[offset + 2:offset + 4], "big")
        if length < 2:
            return
        yield marker, offset + 4, length - 2
        if marker == _WSQ_SOF:
            return
        offset += 2 + length


def _wsq_frame_size(data: bytes) -> Optional[Tuple[int, int]]:
    for marker, start, length in _wsq_segments(data):
        if marker == _WSQ_SOF and length >= 6 and start + 6 <= len(data):
            return (int.from_bytes(data[start + 4:start + 6], "big"),
                    int.from_bytes(data[start + 2:start + 4], "big"))
    return None


def _wsq_ppi(data: bytes) -> Optional[int]:
    for marker, start, length in _wsq_segments(data):
        if marker == _WSQ_COM:
            found = re.search(rb"^PPI (-?\d+)", data[start:start + length], re.MULTILINE)
            if found:
                return int(found.group(1))
    return None


def wsq_decode(data: BytesLike) -> np.ndarray:
    """Decodes a WSQ stream into a 2-D uint8 array; TQEError when it cannot."""
    stream = as_bytes(data)
    size = _wsq_frame_size(stream)
    if size is None or size[0] * size[1] > _WSQ_MAX_PIXELS:
        # The library refuses such a stream; no buffer can be sized for it.
        raise TQEError(-1, status_text(-1))
    buffer = np.empty(max(1, size[0] * size[1]), np.uint8)
    width, height = ctypes.c_int(), ctypes.c_int()
    check(tqe.TQE_LoadImageFromWSQBuffer(stream, len(stream), buffer.ctypes.data,
                                         ctypes.byref(width), ctypes.byref(height)))
    if (width.value, height.value) != size:
        raise TQEError(-1, status_text(-1))
    return buffer.reshape(height.value, width.value)


def wsq_encode(image: np.ndarray, rate: float = 0.75) -> bytes:
    """The image as a WSQ stream of about rate bits per pixel.

    Needs the encoder library libtqewsq (found as the extraction library is,
    through TQEWSQ_LIBRARY); LibraryUnavailableError without it. TQEError
    for an image or rate the encoder refuses.
    """
    pixels = as_image(image)
    rate = float(rate)
    height, width = pixels.shape
    # The encoder never writes a stream longer than the image itself.
    out = np.empty(width * height, np.uint8)
    size = ctypes.c_int()
    check(_wsq_encoder().TQW_EncodeWsq(pixels.ctypes.data, width, height, rate, out.ctypes.data,
                                       out.size, ctypes.byref(size)))
    return out[:size.value].tobytes()


def _encode(function: str, image: np.ndarray) -> bytes:
    pixels = as_image(image)
    height, width = pixels.shape
    # The room every image output needs: that of the grey bitmap.
    out = np.empty(1078 + (width + 3) // 4 * 4 * height, np.uint8)
    size = ctypes.c_int()
    check(getattr(tqe, function)(_SERVICE_HANDLE, pixels.ctypes.data, width, height,
                                 out.ctypes.data, ctypes.byref(size)))
    return out[:size.value].tobytes()


def to_png(image: np.ndarray) -> bytes:
    """The image as an 8-bit grey PNG file's bytes."""
    return _encode("TQE_GetImageBufferToPNGImageBuffer", image)


def to_jpeg(image: np.ndarray) -> bytes:
    """The image as a grey JPEG (JFIF, quality 90) file's bytes."""
    return _encode("TQE_GetImageBufferToJPEGImageBuffer", image)


def draw(image: np.ndarray, template: BytesLike) -> np.ndarray:
    """The image in RGB (height, width, 3) with the template's minutiae drawn over it.

    Standard records carry image coordinates; a native template's are
    relative to the feature area.
    """
    pixels = as_image(image)
    data = as_bytes(template, "template")
    if len(data) < declared_length(data):
        raise ValueError("template is shorter than its header announces")
    height, width = pixels.shape
    canvas = np.zeros((height, width), np.uint32)
    surface = Surface(canvas.ctypes.data, width, height, width)
    check(tqe.TQE_DrawImage(pixels.ctypes.data, width, height, ctypes.byref(surface),
                            0, 0, width, height))
    check(tqe.TQE_DrawTemplate(data, width, height, ctypes.byref(surface), 0, 0, width, height))
    # 0x00RRGGBB, little-endian: the bytes blue, green, red, 0.
    bgr0 = canvas.astype("<u4", copy=False).view(np.uint8).reshape(height, width, 4)
    rgb = bgr0[:, :, 2::-1]
    return np.ascontiguousarray(rgb)

"""Template extraction: the Extractor handle, extract() and Template."""
from __future__ import annotations

import ctypes
import operator
from dataclasses import dataclass, field
from typing import Optional

import numpy as np

from ._arrays import BytesLike, as_bytes, as_image
from ._library import Handle, tqe
from ._records import MINUTIA_DTYPE, read_minutiae
from .errors import TQEError, check, status_text

FORMATS = {"native": 2001, "iso": 2002, "ansi": 2003}
_FORMAT_NAMES = {value: name for name, value in FORMATS.items()}

_PARAM_POSITION_CHECK = 301
_PARAM_SIZE_LIMIT = 302
_PARAM_QUALITY_METHOD = 407
_PARAM_CONTRAST_GATE = 501
_PARAM_VERSION = 210
_VERSION_BYTES = 18
_MAX_TEMPLATE_BYTES = 1024
_KEY_BYTES = 32
# The statuses of the position check, which come with a written template.
_POSITION_STATUSES = range(-359, -350)


@dataclass(frozen=True)
class Template:
    """One extracted template.

    data: the template's bytes, in format ("native", "iso" or "ansi").
    minutiae: a structured array with fields x, y, angle, type and quality,
    as the format stores them (see MINUTIA_DTYPE).
    quality: the extraction's quality value, 0 to 100 (100 best).
    status: 0, or with the position check on the status that tells where the
    finger should move (-351 to -359; the template is written all the same).
    """

    data: bytes
    format: str
    quality: int
    status: int = 0
    minutiae: np.ndarray = field(init=False, compare=False, repr=False)

    def __post_init__(self) -> None:
        object.__setattr__(self, "minutiae", read_minutiae(self.data, self.format))

    def __bytes__(self) -> bytes:
        return self.data

    @property
    def status_text(self) -> str:
        """The library's text for status ("OK" or a position hint)."""
        return status_text(self.status)


class Extractor(Handle):
    """One extraction handle with its mode, parameters and template key.

    A handle must not be used by two threads at the same time: give each
    thread its own Extractor. Different Extractors share nothing and run in
    parallel (the GIL is released during each call into the library).

    Use it as a context manager, or call close(), to free the handle at a
    known time.
    """

    _what = "Extractor"

    def __init__(self, mode: int = 1007, format: str = "iso", size_limit: int = 384,
                 contrast_gate: bool = True, position_check: bool = False,
                 quality_method: int = 1, key: Optional[BytesLike] = None) -> None:
        """mode: scanner mode 1001 to 1012. format: "native", "iso" (ISO/IEC
        19794-2) or "ansi" (ANSI INCITS 378). size_limit: template size limit,
        clamped to 256..1024 and rounded down to a multiple of 32.
        contrast_gate: False skips the rule that refuses an image in which one
        grey level holds more than 80 % of the pixels. position_check: report
        where the finger should move. quality_method: 1 takes the image
        quality estimate lowered by the extraction's own quality, any other
        value the extraction's quality. key: a 32-byte template key."""
        if format not in FORMATS:
            raise ValueError("format must be one of %s, not %r" % (", ".join(FORMATS), format))
        key_bytes = None if key is None else as_bytes(key, "key")
        if key_bytes is not None and len(key_bytes) != _KEY_BYTES:
            raise ValueError("key must be %d bytes, not %d" % (_KEY_BYTES, len(key_bytes)))
        self._handle = ctypes.c_void_p()
        check(tqe.TQE_Create(ctypes.byref(self._handle)))
        try:
            check(tqe.TQE_SetMode(self._handle, mode))
            check(tqe.TQE_SetTemplateType(self._handle, FORMATS[format]))
            self._set(_PARAM_SIZE_LIMIT, size_limit)
            self._set(_PARAM_CONTRAST_GATE, 1 if contrast_gate else 0)
            self._set(_PARAM_POSITION_CHECK, 1 if position_check else 0)
            self._set(_PARAM_QUALITY_METHOD, quality_method)
            if key_bytes is not None:
                check(tqe.TQE_SetEncryptionKey(self._handle, key_bytes))
        except BaseException:
            self.close()
            raise
        self._format = format
        self._template = ctypes.create_string_buffer(_MAX_TEMPLATE_BYTES)

    def _set(self, parameter: int, value: int) -> None:
        check(tqe.TQE_SetParameter(self._handle, parameter, ctypes.byref(ctypes.c_int(value))))

    def _get(self, parameter: int) -> int:
        value = ctypes.c_int()
        check(tqe.TQE_GetParameter(self._live(), parameter, ctypes.byref(value)))
        return value.value

    def _delete(self, handle: ctypes.c_void_p) -> None:
        tqe.TQE_Delete(handle)

    @property
    def mode(self) -> int:
        """The scanner mode."""
        value = ctypes.c_int()
        check(tqe.TQE_GetMode(self._live(), ctypes.byref(value)))
        return value.value

    @property
    def format(self) -> str:
        """The template format: "native", "iso" or "ansi"."""
        return self._format

    @property
    def size_limit(self) -> int:
        """The template size limit in bytes, as the library stored it."""
        return self._get(_PARAM_SIZE_LIMIT)

    @property
    def contrast_gate(self) -> bool:
        """Whether the 80 % dominant-level rule is applied."""
        return self._get(_PARAM_CONTRAST_GATE) != 0

    def extract(self, image: np.ndarray, dpi: int = 500) -> Template:
        """Extracts a template from a 2-D uint8 grey image at dpi dots per inch.

        Raises TQEError for a status other than OK and the position hints
        (for example -302 "ERROR: Extraction failed").
        """
        pixels = as_image(image)
        dpi = operator.index(dpi)
        handle = self._live()
        size, quality = ctypes.c_int(), ctypes.c_int()
        height, width = pixels.shape
        status = tqe.TQE_Extract(handle, pixels.ctypes.data, width, height, dpi, self._template,
                                 ctypes.byref(size), ctypes.byref(quality))
        if status != 0 and status not in _POSITION_STATUSES:
            raise TQEError(status, status_text(status))
        return Template(self._template.raw[:size.value], self._format, quality.value, status)

    def minutiae_count(self, template: BytesLike) -> int:
        """The minutiae count of a template of this Extractor's format."""
        data = as_bytes(template, "template")
        count = ctypes.c_int()
        check(tqe.TQE_GetFeatureNumber(self._live(), data, len(data), ctypes.byref(count)))
        return count.value

    def encrypt(self, data: BytesLike) -> bytes:
        """data encrypted under the handle's key, zero-padded to a multiple of 32 bytes."""
        return self._cipher(tqe.TQE_EncryptTemplate, data)

    def decrypt(self, data: BytesLike) -> bytes:
        """The inverse of encrypt (the zero padding stays)."""
        return self._cipher(tqe.TQE_DecryptTemplate, data)

    def _cipher(self, function, data: BytesLike) -> bytes:
        plain = as_bytes(data)
        room = (len(plain) + _KEY_BYTES - 1) // _KEY_BYTES * _KEY_BYTES
        out = ctypes.create_string_buffer(max(room, 1))
        size = ctypes.c_int(room)
        check(function(self._live(), plain, len(plain), out, ctypes.byref(size)))
        return out.raw[:size.value]


def extract(image: np.ndarray, dpi: int = 500, format: str = "iso", mode: int = 1007,
            size_limit: int = 384, contrast_gate: bool = True) -> Template:
    """Extracts a template with a handle of its own; see Extractor for the options."""
    pixels = as_image(image)
    with Extractor(mode=mode, format=format, size_limit=size_limit,
                   contrast_gate=contrast_gate) as extractor:
        return extractor.extract(pixels, dpi)


def library_version() -> str:
    """The C library's version text."""
    with Extractor() as extractor:
        text = ctypes.create_string_buffer(_VERSION_BYTES)
        check(tqe.TQE_GetParameter(extractor._live(), _PARAM_VERSION, text))
        return text.value.decode("ascii", "replace")


__all__ = ["Extractor", "Template", "extract", "library_version", "FORMATS", "MINUTIA_DTYPE"]

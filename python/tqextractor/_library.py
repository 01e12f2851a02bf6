"""Finding and loading the C libraries, and the prototypes of their functions.

A library is looked for next to this package, then at the path in an
environment variable, then on the system's library search path. ctypes
releases the GIL for the length of every call into it, so calls from
several threads run in parallel.
"""
from __future__ import annotations

import ctypes
import os
import sys
from typing import Callable, Dict, Optional, Sequence, Tuple, TypeVar

_HERE = os.path.dirname(os.path.abspath(__file__))

if sys.platform == "win32":
    # The Windows DLLs export their functions with the standard calling
    # convention, which WinDLL calls.
    _Loader = ctypes.WinDLL  # type: ignore[attr-defined]
else:
    _Loader = ctypes.CDLL


def _file_names(stem: str) -> Sequence[str]:
    if sys.platform == "win32":
        return (stem + ".dll",)
    if sys.platform == "darwin":
        return ("lib%s.1.dylib" % stem, "lib%s.dylib" % stem)
    return ("lib%s.so.1" % stem, "lib%s.so" % stem)


def find_library(stem: str, variable: str) -> Tuple[Optional[ctypes.CDLL], str]:
    """Loads the library named stem; returns it, or None and what was tried."""
    tried = []
    names = _file_names(stem)
    for name in names:
        path = os.path.join(_HERE, name)
        if os.path.exists(path):
            try:
                return _Loader(path), path
            except OSError as e:
                tried.append("%s: %s" % (path, e))
    path = os.environ.get(variable)
    if path:
        try:
            return _Loader(path), path
        except OSError as e:
            tried.append("%s=%s: %s" % (variable, path, e))
    else:
        tried.append("%s is not set" % variable)
    for name in names:
        try:
            return _Loader(name), name
        except OSError:
            pass
    tried.append("%s not on the system library path" % " or ".join(names))
    return None, "; ".join(tried)


def declare(lib: ctypes.CDLL, prototypes: Dict[str, Sequence[type]]) -> None:
    """Gives each named function its argument types and an int status result."""
    for name, argtypes in prototypes.items():
        function: Callable[..., int] = getattr(lib, name)
        function.argtypes = list(argtypes)  # type: ignore[attr-defined]
        function.restype = ctypes.c_int  # type: ignore[attr-defined]


class LibraryUnavailableError(RuntimeError):
    """An optional C library (the matcher, the WSQ encoder) is not installed."""


class OptionalLibrary:
    """A library that the package works without; calling it gives the library
    or raises LibraryUnavailableError."""

    def __init__(self, stem: str, variable: str, prototypes: Dict[str, Sequence[type]],
                 what: str) -> None:
        self.lib, self.where = find_library(stem, variable)
        self.stem, self.variable, self.what = stem, variable, what
        if self.lib is not None:
            declare(self.lib, prototypes)

    def __bool__(self) -> bool:
        return self.lib is not None

    def __call__(self) -> ctypes.CDLL:
        if self.lib is None:
            raise LibraryUnavailableError(
                "tqextractor: %s needs the library lib%s, which was not found (%s); install "
                "it, or set %s to its path" % (self.what, self.stem, self.where, self.variable))
        return self.lib


_H = TypeVar("_H", bound="Handle")


class Handle:
    """A C library handle owned by one object: freed by close(), at the end of
    a with block, or when the object is collected. A subclass stores the
    handle in _handle and names the library's delete function in _delete."""

    _handle = ctypes.c_void_p()
    _what = "handle"

    def _delete(self, handle: ctypes.c_void_p) -> None:
        raise NotImplementedError

    def _live(self) -> ctypes.c_void_p:
        if not self._handle:
            raise ValueError("the %s is closed" % self._what)
        return self._handle

    def close(self) -> None:
        """Frees the handle; further calls raise ValueError."""
        if self._handle:
            self._delete(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self: _H) -> _H:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()


_int_p = ctypes.POINTER(ctypes.c_int)
_vp = ctypes.c_void_p
_int = ctypes.c_int


class Surface(ctypes.Structure):
    """The drawing target: 32-bit 0x00RRGGBB pixels, stride in pixels."""

    _fields_ = [
        ("pixels", ctypes.c_void_p),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("stride", ctypes.c_int),
    ]


_EXTRACTOR_PROTOTYPES: Dict[str, Sequence[type]] = {
    "TQE_Create": [ctypes.POINTER(ctypes.c_void_p)],
    "TQE_Delete": [_vp],
    "TQE_SetMode": [_vp, _int],
    "TQE_GetMode": [_vp, _int_p],
    "TQE_SetParameter": [_vp, _int, _int_p],
    "TQE_GetParameter": [_vp, _int, _vp],
    "TQE_SetTemplateType": [_vp, _int],
    "TQE_GetTemplateType": [_vp, _int_p],
    "TQE_GetErrorString": [_int, ctypes.c_char_p],
    "TQE_Extract": [_vp, _vp, _int, _int, _int, _vp, _int_p, _int_p],
    "TQE_GetFeatureNumber": [_vp, _vp, _int, _int_p],
    "TQE_SetEncryptionKey": [_vp, _vp],
    "TQE_EncryptTemplate": [_vp, _vp, _int, _vp, _int_p],
    "TQE_DecryptTemplate": [_vp, _vp, _int, _vp, _int_p],
    "TQE_LoadImageFromBMPFile": [ctypes.c_char_p, _vp, _int_p, _int_p],
    "TQE_LoadImageFromWSQBuffer": [_vp, _int, _vp, _int_p, _int_p],
    "TQE_GetImageBufferToJPEGImageBuffer": [_vp, _vp, _int, _int, _vp, _int_p],
    "TQE_GetImageBufferToPNGImageBuffer": [_vp, _vp, _int, _int, _vp, _int_p],
    "TQE_DrawImage": [_vp, _int, _int, ctypes.POINTER(Surface), _int, _int, _int, _int],
    "TQE_DrawTemplate": [_vp, _int, _int, ctypes.POINTER(Surface), _int, _int, _int, _int],
    "TQE_GetQualityScoreEx": [_vp, _vp, _int, _int, _int_p, _int_p],
}


def _load_extractor() -> ctypes.CDLL:
    lib, where = find_library("tqextractor", "TQEXTRACTOR_LIBRARY")
    if lib is None:
        raise ImportError(
            "tqextractor: the TQExtractor C library was not found (%s); install it, "
            "or set TQEXTRACTOR_LIBRARY to the path of libtqextractor" % where)
    declare(lib, _EXTRACTOR_PROTOTYPES)
    return lib


tqe = _load_extractor()

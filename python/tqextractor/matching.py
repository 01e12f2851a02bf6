"""Matching and template conversion over the companion matcher library.

The matcher library is looked for as the extraction library is: next to
this package, then at TQEMATCHER_LIBRARY, then on the system library path.
Without it the package imports and extracts as usual, and the functions
here raise LibraryUnavailableError.
"""
from __future__ import annotations

import ctypes
import operator
from typing import Iterable, List, NamedTuple, Optional, Sequence, Union

from ._arrays import BytesLike, as_bytes
from ._library import Handle, OptionalLibrary
from .errors import TQEError

_int_p = ctypes.POINTER(ctypes.c_int)
_vp = ctypes.c_void_p
_int = ctypes.c_int
_PROTOTYPES = {
    "TQM_Create": [ctypes.POINTER(ctypes.c_void_p)],
    "TQM_Delete": [_vp],
    "TQM_GetParameter": [_vp, _int, _int_p],
    "TQM_SetParameter": [_vp, _int, _int],
    "TQM_GetErrorString": [_int, ctypes.c_char_p],
    "TQM_PrepareTemplate": [_vp, _int, _int, ctypes.POINTER(ctypes.c_void_p)],
    "TQM_DeleteTemplate": [_vp],
    "TQM_GetTemplateInfo": [_vp, _int_p, _int_p],
    "TQM_ConvertTemplate": [_vp, _int, _int, _int, _vp, _int, _int_p],
    "TQM_Match": [_vp, _vp, _vp, _int_p],
    "TQM_Search": [_vp, _vp, _vp, _int, _int, _vp, _vp, _int_p],
}
_STATUS_TEXT_BYTES = 48
_MAX_CONVERTED_BYTES = 8192  # always enough for one conversion

# Format names, as the command-line tools spell them, and their codes.
MATCHER_FORMATS = {
    "ansi2004": 1, "iso2005": 2, "iso2005-card-normal": 3, "iso2005-card-compact": 4,
    "ansi2009": 5, "native": 6, "iso2011": 7,
}
_FORMAT_NAMES = {code: name for name, code in MATCHER_FORMATS.items()}

# Matching parameters by keyword, with their identifiers.
PARAMETERS = {
    "max_rotation": 1, "distance_tolerance": 2, "angle_tolerance": 3,
    "min_pair_distance": 4, "min_seed_distance": 5, "min_match_share": 6,
    "type_mismatch_weight": 7, "type_mismatch_factor": 8, "quality_ramp": 9,
    "neighbour_radius": 10, "search_mode": 20,
}
SEARCH_MODES = {"plain": 0, "cached": 1, "cached_reduced": 2}


_lib = OptionalLibrary("tqematcher", "TQEMATCHER_LIBRARY", _PROTOTYPES, "matching")


def matcher_available() -> bool:
    """Whether the matcher library was found."""
    return bool(_lib)


def _check(status: int) -> None:
    if status != 0:
        text = ctypes.create_string_buffer(_STATUS_TEXT_BYTES)
        _lib().TQM_GetErrorString(status, text)
        raise TQEError(status, text.value.decode("ascii", "replace"))


class PreparedTemplate:
    """A template read once into the matcher's form, for repeated matching.

    Read-only once prepared: any number of threads may use it at once.
    Pickling carries the template's bytes, and unpickling prepares again.
    """

    def __init__(self, template: BytesLike, view: int = 0) -> None:
        self.data = as_bytes(template, "template")
        self.view = view
        self._pointer = ctypes.c_void_p()
        _check(_lib().TQM_PrepareTemplate(self.data, len(self.data), view,
                                          ctypes.byref(self._pointer)))

    @property
    def format(self) -> str:
        """The format the template was read from ("iso2005", "native", ...)."""
        code = ctypes.c_int()
        _check(_lib().TQM_GetTemplateInfo(self._pointer, ctypes.byref(code), None))
        return _FORMAT_NAMES.get(code.value, "unknown")

    @property
    def minutiae_count(self) -> int:
        count = ctypes.c_int()
        _check(_lib().TQM_GetTemplateInfo(self._pointer, None, ctypes.byref(count)))
        return count.value

    def __reduce__(self):
        return (PreparedTemplate, (self.data, self.view))

    def __del__(self) -> None:
        if getattr(self, "_pointer", None):
            _lib().TQM_DeleteTemplate(self._pointer)


TemplateLike = Union[BytesLike, PreparedTemplate]


def _prepared(template: TemplateLike) -> PreparedTemplate:
    return template if isinstance(template, PreparedTemplate) else PreparedTemplate(template)


class Gallery:
    """Prepared templates to search, in order; read-only, shared by threads."""

    def __init__(self, templates: Iterable[TemplateLike]) -> None:
        self.templates: List[PreparedTemplate] = [_prepared(t) for t in templates]
        if not self.templates:
            raise ValueError("a gallery needs at least one template")
        pointers = [t._pointer.value for t in self.templates]
        self._array = (ctypes.c_void_p * len(pointers))(*pointers)

    def __len__(self) -> int:
        return len(self.templates)

    def __reduce__(self):
        return (Gallery, (self.templates,))


class Candidate(NamedTuple):
    """One gallery entry found by identify: its index in the gallery and its score."""

    index: int
    score: int


class Matcher(Handle):
    """A matcher handle with its parameters (keywords of PARAMETERS; search_mode
    also by name: "plain", "cached" or "cached_reduced").

    A handle must not be used by two threads at the same time: give each
    thread its own Matcher. Prepared templates and galleries may be shared.
    """

    _what = "Matcher"

    def __init__(self, **parameters: Union[int, str]) -> None:
        self._handle = ctypes.c_void_p()
        _check(_lib().TQM_Create(ctypes.byref(self._handle)))
        try:
            for name, value in parameters.items():
                self.set(name, value)
        except BaseException:
            self.close()
            raise

    def set(self, name: str, value: Union[int, str]) -> None:
        """Sets one parameter; TQEError for a value outside its range."""
        if name not in PARAMETERS:
            raise ValueError("unknown matching parameter %r" % name)
        if name == "search_mode" and isinstance(value, str):
            if value not in SEARCH_MODES:
                raise ValueError("search_mode must be one of %s" % ", ".join(SEARCH_MODES))
            value = SEARCH_MODES[value]
        _check(_lib().TQM_SetParameter(self._live(), PARAMETERS[name], int(value)))

    def get(self, name: str) -> int:
        """The value of one parameter."""
        if name not in PARAMETERS:
            raise ValueError("unknown matching parameter %r" % name)
        value = ctypes.c_int()
        _check(_lib().TQM_GetParameter(self._live(), PARAMETERS[name], ctypes.byref(value)))
        return value.value

    def _delete(self, handle: ctypes.c_void_p) -> None:
        _lib().TQM_Delete(handle)

    def match(self, a: TemplateLike, b: TemplateLike) -> int:
        """The score of a against b, 0 (different fingers) to 9999."""
        probe, candidate = _prepared(a), _prepared(b)
        score = ctypes.c_int()
        _check(_lib().TQM_Match(self._live(), probe._pointer, candidate._pointer,
                                ctypes.byref(score)))
        return score.value

    def identify(self, probe: TemplateLike, gallery: Union[Gallery, Sequence[TemplateLike]],
                 top: int = 1) -> List[Candidate]:
        """The best top entries of gallery for probe, highest score first
        (the lower index first among equal scores)."""
        if not isinstance(gallery, Gallery):
            gallery = Gallery(gallery)
        prepared = _prepared(probe)
        # No more than the gallery's entries can be found, so k need not exceed them.
        k = min(operator.index(top), len(gallery))
        indices, scores = (ctypes.c_int * max(1, k))(), (ctypes.c_int * max(1, k))()
        found = ctypes.c_int()
        _check(_lib().TQM_Search(self._live(), prepared._pointer, gallery._array, len(gallery),
                                 k, indices, scores, ctypes.byref(found)))
        return [Candidate(indices[i], scores[i]) for i in range(found.value)]


def match(a: TemplateLike, b: TemplateLike, **parameters: Union[int, str]) -> int:
    """The score of template a against template b, 0 to 9999."""
    with Matcher(**parameters) as matcher:
        return matcher.match(a, b)


def identify(probe: TemplateLike, gallery: Union[Gallery, Sequence[TemplateLike]], top: int = 1,
             **parameters: Union[int, str]) -> List[Candidate]:
    """The best top gallery entries for probe, as (index, score), best first."""
    with Matcher(**parameters) as matcher:
        return matcher.identify(probe, gallery, top)


def convert(template: BytesLike, to: str, view: Optional[int] = 0) -> bytes:
    """The template converted to format to (a name of MATCHER_FORMATS).

    view picks one finger view (0 the first); None keeps every view.
    """
    if to not in MATCHER_FORMATS:
        raise ValueError("to must be one of %s, not %r" % (", ".join(MATCHER_FORMATS), to))
    data = as_bytes(template, "template")
    out = ctypes.create_string_buffer(_MAX_CONVERTED_BYTES)
    written = ctypes.c_int()
    _check(_lib().TQM_ConvertTemplate(data, len(data), -1 if view is None else view,
                                      MATCHER_FORMATS[to], out, len(out), ctypes.byref(written)))
    return out.raw[:written.value]

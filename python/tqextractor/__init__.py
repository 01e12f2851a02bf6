"""Fingerprint template extraction, image quality, WSQ and image services
over the TQExtractor C library, and matching over its companion matcher
library when that is installed.

Images are 2-D numpy.uint8 arrays (rows top to bottom). Every status of the
C libraries other than OK raises TQEError, which carries the status code and
the library's own text.
"""
from .errors import LibraryUnavailableError, TQEError, status_text
from .extraction import FORMATS, MINUTIA_DTYPE, Extractor, Template, extract, library_version
from .images import draw, load_image, to_jpeg, to_png, wsq_decode, wsq_encode
from .matching import (MATCHER_FORMATS, Candidate, Gallery, Matcher, PreparedTemplate, convert,
                       identify, match, matcher_available)
from .quality_score import Quality, quality

__all__ = [
    "TQEError", "LibraryUnavailableError", "status_text", "FORMATS", "MINUTIA_DTYPE",
    "Extractor", "Template", "extract", "library_version", "draw", "load_image", "to_jpeg",
    "to_png", "wsq_decode", "wsq_encode", "Quality", "quality", "MATCHER_FORMATS", "Candidate",
    "Gallery", "Matcher", "PreparedTemplate", "convert", "identify", "match",
    "matcher_available",
]

"""The exception that carries a library's status code and its own text."""
from __future__ import annotations

import ctypes

from ._library import LibraryUnavailableError, tqe

__all__ = ["TQEError", "LibraryUnavailableError", "status_text", "check"]

# Room for the longest status text with its terminating zero.
_STATUS_TEXT_BYTES = 35


class TQEError(Exception):
    """A call into a C library returned a status other than OK.

    status is the library's code (for example -302) and text the library's
    own text for it (for example "ERROR: Extraction failed").
    """

    def __init__(self, status: int, text: str) -> None:
        super().__init__("%s (status %d)" % (text, status))
        self.status = status
        self.text = text

    def __reduce__(self):  # picklable, for results coming back from workers
        return (type(self), (self.status, self.text))


def status_text(status: int) -> str:
    """The extraction library's text for a status code."""
    buffer = ctypes.create_string_buffer(_STATUS_TEXT_BYTES)
    tqe.TQE_GetErrorString(status, buffer)
    return buffer.value.decode("ascii", "replace")


def check(status: int) -> None:
    """Raises TQEError for any status of the extraction library but OK."""
    if status != 0:
        raise TQEError(status, status_text(status))

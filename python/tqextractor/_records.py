"""Reading the minutiae of a template in each of the three formats.

The C interface gives only a template's minutiae count, so the minutiae that
a Template shows are read here from its bytes. Values are those the format
stores: in the native format coordinates relative to the feature area and a
quality 0 (best) to 127; in the standard records image coordinates, the
record's angle and quality fields.
"""
from __future__ import annotations

import numpy as np

MINUTIA_DTYPE = np.dtype([
    ("x", np.uint16),
    ("y", np.uint16),
    ("angle", np.uint16),  # whole degrees, 0 to 359, counter-clockwise
    ("type", np.uint8),  # 0 ending, 1 bifurcation, 2 another type (records only)
    ("quality", np.uint8),
])

_FMR = b"FMR\x00"
# Where the first minutia starts, and the degrees of one angle unit.
_ISO_MINUTIAE, _ISO_DEGREES = 28, 360.0 / 256.0
_ANSI_MINUTIAE, _ANSI_DEGREES = 30, 2.0


def declared_length(data: bytes) -> int:
    """The length that a template's header announces (native, ISO or ANSI)."""
    if data[:4] == _FMR and len(data) >= 12:
        if data[8:10] == b"\x00\x00":
            return int.from_bytes(data[8:12], "big")  # ISO: a 32-bit length
        return int.from_bytes(data[8:10], "big")  # ANSI: a 16-bit length
    if len(data) < 4:
        return 8
    width, height = data[2] & 0x7F, data[3] & 0x7F
    blocks = width * height
    map_bytes = blocks if data[2] & 0x80 else (blocks + 1) // 2
    return max(8, (data[0] >> 3) + data[1] * (data[0] & 7) + map_bytes)


def read_minutiae(data: bytes, format: str) -> np.ndarray:
    """The minutiae of a template written in format ("native", "iso", "ansi")."""
    if format == "native":
        return _read_native(data)
    first = _ISO_MINUTIAE if format == "iso" else _ANSI_MINUTIAE
    degrees = _ISO_DEGREES if format == "iso" else _ANSI_DEGREES
    count = data[first - 1] if len(data) >= first else 0
    raw = np.frombuffer(data, np.dtype(">u2"), count * 3, first).reshape(count, 3)
    out = np.zeros(count, MINUTIA_DTYPE)
    out["x"] = raw[:, 0] & 0x3FFF
    out["y"] = raw[:, 1] & 0x3FFF
    out["type"] = np.array([2, 0, 1, 2], np.uint8)[raw[:, 0] >> 14]
    angle_and_quality = raw[:, 2]
    out["angle"] = np.round((angle_and_quality >> 8) * degrees).astype(np.uint16) % 360
    out["quality"] = angle_and_quality & 0xFF
    return out


def _read_native(data: bytes) -> np.ndarray:
    if len(data) < 8:
        return np.zeros(0, MINUTIA_DTYPE)
    header, per_minutia, count = data[0] >> 3, data[0] & 7, data[1]
    if per_minutia not in (4, 5):
        return np.zeros(0, MINUTIA_DTYPE)
    b = np.frombuffer(data, np.uint8, count * per_minutia, header).reshape(count, per_minutia)
    b = b.astype(np.uint32)
    out = np.zeros(count, MINUTIA_DTYPE)
    if per_minutia == 5:
        out["x"] = b[:, 0] << 2 | b[:, 1] >> 6
        out["y"] = (b[:, 1] & 0x3F) << 4 | b[:, 2] >> 4
        out["type"] = b[:, 2] & 0x0F
        out["angle"] = b[:, 3] << 1 | b[:, 4] >> 7
        out["quality"] = b[:, 4] & 0x7F
    else:
        out["x"] = 2 * b[:, 0]
        out["y"] = 2 * b[:, 1]
        out["angle"] = (b[:, 2] * 100000 + 35416) // 70833
        out["type"] = b[:, 3] >> 7
        out["quality"] = b[:, 3] & 0x7F
    return out

// Finger minutiae records built by hand from the field tables of each
// edition. Each holds the same two minutiae: an ending at (100, 200)
// pointing at 90 degrees and a bifurcation at (300, 150) pointing at 180, in
// a 400 by 500 image at 197 pixels per centimetre, finger 2, view 0.
#pragma once

#include <cstdint>
#include <vector>

namespace tqe {

// clang-format off
inline const std::vector<uint8_t> kAnsi2004 = {
    'F', 'M', 'R', 0, ' ', '2', '0', 0,  // identifier, version
    0x00, 0x32,                          // record length 50
    0x00, 0x33, 0x01, 0x02,              // CBEFF product identifier
    0x00, 0x00,                          // capture equipment
    0x01, 0x90, 0x01, 0xF4,              // 400 by 500 pixels
    0x00, 0xC5, 0x00, 0xC5,              // 197 pixels per centimetre
    0x01, 0x00,                          // one view, reserved
    0x02, 0x00, 0x50, 0x02,              // finger 2, view 0 impression 0, quality 80, 2 minutiae
    0x40, 0x64, 0x00, 0xC8, 45, 50,      // ending, 90 degrees in 2-degree steps
    0x81, 0x2C, 0x00, 0x96, 90, 60,      // bifurcation, 180 degrees
    0x00, 0x06,                          // extended data: one area of 6 bytes
    0x00, 0x01, 0x00, 0x06, 0xAB, 0xCD,  //   type 1, length 6, two data bytes
};

inline const std::vector<uint8_t> kIso2005 = {
    'F', 'M', 'R', 0, ' ', '2', '0', 0,  // identifier, version
    0x00, 0x00, 0x00, 0x2A,              // record length 42
    0x00, 0x00,                          // capture equipment
    0x01, 0x90, 0x01, 0xF4,              // 400 by 500 pixels
    0x00, 0xC5, 0x00, 0xC5,              // 197 pixels per centimetre
    0x01, 0x00,                          // one view, reserved
    0x02, 0x00, 0x50, 0x02,              // finger 2, view 0 impression 0, quality 80, 2 minutiae
    0x40, 0x64, 0x00, 0xC8, 64, 50,      // ending, 90 degrees in 360/256 steps
    0x81, 0x2C, 0x00, 0x96, 128, 60,     // bifurcation, 180 degrees
    0x00, 0x00,                          // no extended data
};

inline const std::vector<uint8_t> kAnsi2009 = {
    'F', 'M', 'R', 0, '0', '3', '0', 0,  // identifier, version
    0x00, 0x00, 0x00, 0x33,              // record length 51
    0x00, 0x33, 0x01, 0x02,              // CBEFF product identifier
    0x00, 0x00,                          // capture equipment
    0x01, 0x00,                          // one view, reserved
    0x02, 0x00, 0x00, 0x50,              // finger 2, view 0, impression 0, quality 80
    0x00, 0x00, 0x00, 0x00,              // quality algorithm owner and identifier
    0x01, 0x90, 0x01, 0xF4,              // 400 by 500 pixels
    0x00, 0xC5, 0x00, 0xC5,              // 197 pixels per centimetre
    0x02,                                // 2 minutiae
    0x40, 0x64, 0x00, 0xC8, 45, 50,      // ending, 90 degrees in 2-degree steps
    0x81, 0x2C, 0x00, 0x96, 90, 60,      // bifurcation, 180 degrees
    0x00, 0x00,                          // no extended data
};

inline const std::vector<uint8_t> kIso2011 = {
    'F', 'M', 'R', 0, '0', '3', '0', 0,  // identifier, version
    0x00, 0x00, 0x00, 0x40,              // record length 64
    0x00, 0x01, 0x00,                    // one representation, no certification
    0x00, 0x00, 0x00, 0x31,              // representation length 49
    0x07, 0xE4, 5, 17, 12, 34, 56, 0, 0, // 2020-05-17 12:34:56.000 UTC
    0x04, 0x00, 0x00, 0x00, 0x00,        // technology, vendor, device type
    0x01, 0x11, 0x22, 0x33, 0x44, 0x55,  // one quality block, skipped
    0x02, 0x00,                          // finger 2, representation 0
    0x00, 0xC5, 0x00, 0xC5,              // 197 pixels per centimetre
    0x00,                                // impression type
    0x01, 0x90, 0x01, 0xF4,              // 400 by 500 pixels
    0x51, 0x02,                          // 5-byte minutiae, 2 of them
    0x40, 0x64, 0x00, 0xC8, 64,          // ending, 90 degrees
    0x81, 0x2C, 0x00, 0x96, 128,         // bifurcation, 180 degrees
    0x00, 0x00,                          // no extended data
};

// The same minutiae in the card formats. Normal: type and x, y in 0.01 mm,
// angle in 360/256 steps; compact: x, y in 0.1 mm, type in bits 7..6 and the
// angle in 360/64 steps (the second minutia at 44, 150).
inline const std::vector<uint8_t> kNormalCard = {0x40, 0x64, 0x00, 0xC8, 64,
                                                 0x81, 0x2C, 0x00, 0x96, 128};
inline const std::vector<uint8_t> kCompactCard = {100, 200, 0x40 | 16, 44, 150, 0x80 | 32};
// clang-format on

}  // namespace tqe

// Finger minutiae records of the standard editions before 2011, in memory and
// as bytes: ANSI INCITS 378-2004, ISO/IEC 19794-2:2005 with its normal and
// compact card formats, and ANSI INCITS 378-2009. A record is allocated for
// one standard, filled field by field (or read from a buffer), validated and
// written back; views and minutiae are allocated for the record's standard
// and appended, the record owning what is appended to it.
//
// Byte layouts (integers big-endian):
// - 2004: "FMR\0", " 20\0", record length (2 bytes, or 0 and 4 bytes above
//   0xFFFF), CBEFF product identifier (4), capture equipment (2), image
//   width and height, x and y resolution in pixels per centimetre (2 each),
//   view count, reserved byte: 26 bytes.
// - 2005: as 2004 without the CBEFF product identifier and with a 4-byte
//   record length: 24 bytes.
// - 2009: "FMR\0", "030\0", record length (4), CBEFF product identifier (4),
//   capture equipment (2), view count, reserved byte: 20 bytes. Some writers
//   put a 1-byte certification flag before a 2-byte device identifier
//   instead (21 bytes); that form is read, never written.
// - Finger view of 2004 and 2005: finger position, view number (high four
//   bits) and impression type (low four bits), finger quality, minutiae
//   count. Of 2009: finger position, view number, impression type, finger
//   quality, quality algorithm owner and identifier (2 each), image width and
//   height, x and y resolution (2 each), minutiae count.
// - Minutia of 6 bytes: type (bits 15..14: 01 ending, 10 bifurcation, 00
//   other) and x (bits 13..0), y (bits 13..0, bits 15..14 reserved), angle,
//   quality. The angle
//   steps are 2 degrees in the ANSI editions, 360/256 degrees in ISO.
// - Each view ends with its extended data: a 2-byte block length and that
//   many bytes of areas, each a 2-byte type, a 2-byte length that counts its
//   own 4 header bytes, and its data; the areas fill the block exactly.
// - Card formats carry no header and one finger: the minutiae alone, 5 bytes
//   each in the normal format (type and x in 0.01 mm, y in 0.01 mm, an
//   angle byte of 360/256 degrees), 3 bytes each in the compact format (x
//   and y in 0.1 mm, type in bits 7..6 and the angle in 360/64 degrees in
//   bits 5..0 of the third byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tqe {

enum FingerRecordStandard : int {
  kFingerRecordAnsi2004 = 1,
  kFingerRecordIso2005 = 2,
  kFingerRecordIsoNormalCard = 3,
  kFingerRecordIsoCompactCard = 4,
  kFingerRecordAnsi2009 = 5,
};

// Minutia types as the records code them.
inline constexpr uint8_t kFingerMinutiaOther = 0;
inline constexpr uint8_t kFingerMinutiaEnding = 1;
inline constexpr uint8_t kFingerMinutiaBifurcation = 2;

// Most minutiae one view holds (its count is one byte).
inline constexpr int kMaxFingerViewMinutiae = 255;

struct FingerMinutia {
  int standard;
  uint8_t type;  // kFingerMinutia*
  uint16_t x;    // pixels, or card units
  uint16_t y;    // as read, reserved bits included
  uint8_t angle;    // in the standard's units
  uint8_t quality;  // 0 in the card formats
};

struct FingerView {
  int standard;
  uint8_t fingerPosition;
  uint8_t viewNumber;
  uint8_t impressionType;
  uint8_t fingerQuality;
  uint16_t qualityOwner;      // 2009 only
  uint16_t qualityAlgorithm;  // 2009 only
  uint16_t width;             // 2009 only, the rest from the record header
  uint16_t height;
  uint16_t xResolution;  // pixels per centimetre
  uint16_t yResolution;
  std::vector<std::unique_ptr<FingerMinutia>> minutiae;
  std::vector<uint8_t> extendedData;  // the block after its length field
};

struct FingerMinutiaeRecord {
  int standard;
  char formatId[4];  // "FMR\0" for the records with a header
  char version[4];   // " 20\0" or "030\0"
  uint32_t recordLength;
  uint32_t cbeffProductId;  // ANSI editions
  uint16_t captureEquipment;
  uint16_t width;  // 2004 and 2005 (the card formats keep their own units)
  uint16_t height;
  uint16_t xResolution;  // pixels per centimetre
  uint16_t yResolution;
  uint8_t reserved;  // the header byte after the view count
  std::vector<std::unique_ptr<FingerView>> views;
};

// A new empty record of standard (1 to 5) with its identifier and version
// set; -1 with *record null for any other standard or when memory runs out.
int AllocFingerRecord(int standard, FingerMinutiaeRecord** record);
// Frees the record with its views and minutiae; null does nothing.
void ReleaseFingerRecord(FingerMinutiaeRecord* record);
// A new finger view, or a new minutia, of standard; -1 on failure.
int AllocFingerView(int standard, FingerView** view);
int AllocFingerMinutia(int standard, FingerMinutia** minutia);
// Hands the view to the record, or the minutia to the view, which own it
// from then on.
void AppendFingerView(FingerView* view, FingerMinutiaeRecord* record);
void AppendFingerMinutia(FingerMinutia* minutia, FingerView* view);

// Parses one record of the record's standard from the start of bytes into
// the empty record. 0 when the header, every view, minutia and extended data
// block lie within bytes; -1 otherwise (the record may then hold part of the
// data; release it). The record length field is kept but not compared with
// the bytes, and bytes after the last view are not read. A 2009 record that
// does not read with the 20-byte header is read with the 21-byte one. A card
// buffer is one finger's minutiae and nothing else: its length must be a
// whole number of minutiae.
int ReadFingerRecord(FingerMinutiaeRecord* record, std::span<const uint8_t> bytes);

// 0 when the record is valid for its standard: identifier and version, at
// least one view (exactly one in the card formats) and as many as the view
// count can hold, at most 255 minutiae a view, no minutia of the reserved
// type 3, ANSI angles below 180, qualities at most 100, extended data made
// of whole areas, and in the standards with a header: a zero reserved byte,
// nonzero resolutions, finger positions up to 10, impression types 0 to 3, 8
// and 9, the views of each finger numbered from 0 and rising, every minutia
// inside the image (the header's, or the view's in 2009) with its reserved y
// bits clear, and in 2004 a CBEFF product identifier with a nonzero owner;
// -1 otherwise.
int ValidateFingerRecord(const FingerMinutiaeRecord* record);

// The byte length the record's content serialises to.
size_t FingerRecordLength(const FingerMinutiaeRecord* record);

// Serialises the record into out (its record length field is written as
// FingerRecordLength gives it) and stores the number of bytes through
// written. -1, with nothing promised about out, when it is too short or a
// field does not fit its place in the layout.
int WriteFingerRecord(std::span<uint8_t> out, const FingerMinutiaeRecord* record, size_t* written);

}  // namespace tqe

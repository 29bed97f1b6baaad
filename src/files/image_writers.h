#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/image.h"

namespace vantorelle::files {

// The record text of the bytes from start, length long: sixteen data bytes a record, CR LF
// line ends as stored on disk, no end record. Addresses past the bytes read as 0xFF.
// Intel HEX: offsets and extended addresses count from start; the data come from regionStart
// on (the data EEPROM's place for an EEP file).
std::string IntelHexBlock(std::span<const std::uint8_t> bytes, std::uint32_t start,
                          std::int64_t length, std::uint32_t regionStart = 0);
// S-records of kind 1, 2 or 3 (two, three or four address bytes).
std::string SRecordBlock(std::span<const std::uint8_t> bytes, std::uint32_t start,
                         std::int64_t length, int kind);

// Whole files: the range, or with runs only the runs (a file written again from its loaded data
// keeps its gaps), and the end record.
std::string IntelHexText(std::span<const std::uint8_t> bytes, Range range,
                         const std::vector<Range>* runs);
std::string EepText(std::span<const std::uint8_t> bytes, std::uint32_t eepromStart,
                    std::uint32_t eepromSize);

// The S-record kind a file up to size bytes is written in, with its extension and end record.
struct SRecordKind {
  int kind;
  std::string_view extension;
  std::string_view termination;
};
SRecordKind SRecordKindFor(std::uint32_t size);
std::string SRecordText(std::span<const std::uint8_t> bytes, Range range,
                        const std::vector<Range>* runs);

}  // namespace vantorelle::files

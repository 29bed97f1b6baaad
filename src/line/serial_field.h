#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorelle::line {

// Where and how a serial number goes into each chip's image.
enum class SerialFormat { Le, Be, Ascii, Bcd };
struct SerialField {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  SerialFormat format = SerialFormat::Le;
};

// "ADDR,SIZE[,FORMAT]": ADDR hex with 0x or decimal, SIZE 1..8 bytes (1..20 for ascii), FORMAT
// le (the default), be, ascii or bcd.
std::optional<SerialField> ParseSerialField(const std::string& text);
// A decimal number, all of the text.
std::optional<std::uint64_t> ParseDecimal(const std::string& text);
// Why a field or a number cannot be used, as the user reads it: "the serial number's field
// 0xFFFFFFFF..0x100000006 lies outside the AT89C2051's 2048 bytes", "... does not fit in 1 byte".
std::string FieldOutsideText(const SerialField& field, const std::string& chip,
                             std::uint32_t chipSize);
std::string DoesNotFitText(std::uint64_t number, const SerialField& field);

// Whether the number can be written into the field. A number whose bytes would all be 0xFF
// cannot: a chip that carries it reads as one whose field was never written.
bool SerialFits(std::uint64_t number, const SerialField& field);
// The largest number that fits: the last of a series on the field.
std::uint64_t LargestSerial(const SerialField& field);
// The format's name as jobs and the line's database write it: le, be, ascii, bcd.
const char* SerialFormatName(SerialFormat format);
// The field's bytes for a number that fits.
std::vector<std::uint8_t> EncodeSerial(std::uint64_t number, const SerialField& field);

}  // namespace vantorelle::line

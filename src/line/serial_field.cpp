/*
 * Reads the description of a serial number's field, decides which numbers fit it and turns a
 * number into the field's bytes. ParseSerialField gives the field its size limits, and the
 * arithmetic in LargestSerial and EncodeSerial relies on them. SerialFits and DoesNotFitText both
 * take the binary limit from LargestSerial, so the check and its message agree. EncodeSerial does
 * not check the number itself, so SerialFits has to be asked first.
 */
#include "line/serial_field.h"

#include <charconv>
#include <sstream>
#include <string_view>

#include "core/format.h"
#include "core/text.h"

namespace vantorelle::line {
namespace {

// from_chars takes no sign, blank or 0x prefix and reports overflow, and the end must be the
// text's end, so "12a" and "-1" are refused.
std::optional<std::uint64_t> ParseNumber(std::string_view text, int base) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Zero counts as one digit, as it is written.
std::uint32_t DecimalDigits(std::uint64_t n) {
  std::uint32_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

std::optional<std::uint64_t> ParseDecimal(const std::string& text) {
  return ParseNumber(text, 10);
}

std::optional<SerialField> ParseSerialField(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    parts.push_back(std::string(core::Trim(part)));
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  const std::string& a = parts[0];
  // The prefix is cut off before parsing, so a bare "0x" leaves an empty text and is refused.
  const auto address = core::Lower(a).starts_with("0x")
                           ? ParseNumber(std::string_view(a).substr(2), 16)
                           : ParseNumber(a, 10);
  const auto size = ParseNumber(parts[1], 10);
  if (!address || !size || *address > 0xFFFFFFFF) return std::nullopt;
  SerialField field{static_cast<std::uint32_t>(*address), static_cast<std::uint32_t>(*size),
                    SerialFormat::Le};
  if (parts.size() == 3) {
    const std::string format = core::Lower(parts[2]);
    if (format == "le") {
      field.format = SerialFormat::Le;
    } else if (format == "be") {
      field.format = SerialFormat::Be;
    } else if (format == "ascii") {
      field.format = SerialFormat::Ascii;
    } else if (format == "bcd") {
      field.format = SerialFormat::Bcd;
    } else {
      return std::nullopt;
    }
  }
  // Twenty digits hold every 64-bit number; the other formats stop at eight bytes.
  const std::uint32_t maxSize = field.format == SerialFormat::Ascii ? 20 : 8;
  if (field.size < 1 || field.size > maxSize) return std::nullopt;
  return field;
}

std::string FieldOutsideText(const SerialField& field, const std::string& chip,
                             std::uint32_t chipSize) {
  // The end in 64 bits: a field near the top of the address range must not wrap around.
  const std::uint64_t end = std::uint64_t{field.address} + field.size - 1;
  return core::Format("the serial number's field 0x%X..0x%llX lies outside the %s's %u bytes",
                      field.address, static_cast<unsigned long long>(end), chip.c_str(), chipSize);
}

std::string DoesNotFitText(std::uint64_t number, const SerialField& field) {
  // Only the number just above the largest gets this wording: in one byte, 255 is all ones, while
  // 256 simply does not fit.
  if (number == LargestSerial(field) + 1 &&
      (field.format == SerialFormat::Le || field.format == SerialFormat::Be))
    return core::Format("serial number %llu would be all 0xFF in its %u byte%s, as erased flash",
                        static_cast<unsigned long long>(number), field.size,
                        field.size == 1 ? "" : "s");
  return core::Format("serial number %llu does not fit in %u byte%s",
                      static_cast<unsigned long long>(number), field.size,
                      field.size == 1 ? "" : "s");
}

bool SerialFits(std::uint64_t number, const SerialField& field) {
  switch (field.format) {
    case SerialFormat::Le:
    case SerialFormat::Be:
      return number <= LargestSerial(field);
    case SerialFormat::Ascii:
      // Digits are counted rather than compared with a power of ten, which for 20 digits would
      // overflow 64 bits.
      return DecimalDigits(number) <= field.size;
    case SerialFormat::Bcd:
      // Each byte holds two digits, so four bytes take up to 99999999.
      return DecimalDigits(number) <= 2 * field.size;
  }
  return false;
}

std::uint64_t LargestSerial(const SerialField& field) {
  const auto powerOfTen = [](std::uint32_t digits) {
    std::uint64_t n = 1;
    for (std::uint32_t i = 0; i < digits; ++i) n *= 10;
    return n;
  };
  switch (field.format) {
    case SerialFormat::Le:
    // Eight bytes are handled apart because a shift by 64 is undefined. Two bytes give 65536 - 2 =
    // 65534.
    case SerialFormat::Be:
      // All ones would be all 0xFF: erased flash, not a number.
      return field.size >= 8 ? ~std::uint64_t{0} - 1 : (std::uint64_t{1} << (8 * field.size)) - 2;
    case SerialFormat::Ascii:
      // Ten to the 20th passes 64 bits, so the largest 64-bit number is the limit; 19 digits still
      // fit.
      return field.size >= 20 ? ~std::uint64_t{0} : powerOfTen(field.size) - 1;
    case SerialFormat::Bcd:
      return powerOfTen(2 * field.size) - 1;
  }
  return 0;
}

const char* SerialFormatName(SerialFormat format) {
  // The names stand in the order of the enum's values, which index them; a new format must be
  // added at the same place in both.
  static const char* const kNames[] = {"le", "be", "ascii", "bcd"};
  return kNames[static_cast<int>(format)];
}

std::vector<std::uint8_t> EncodeSerial(std::uint64_t number, const SerialField& field) {
  std::vector<std::uint8_t> bytes(field.size, 0);
  switch (field.format) {
    case SerialFormat::Le:
    case SerialFormat::Be:
      // The lowest byte is written first, and Be then reverses the whole: 0x1234 in two bytes is
      // 34 12, or 12 34 for Be.
      for (std::uint32_t i = 0; i < field.size && i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
      if (field.format == SerialFormat::Be) std::reverse(bytes.begin(), bytes.end());
      break;
    case SerialFormat::Ascii:
      // Filled from the last digit backwards, so a short number gets leading zeros: 42 in four
      // bytes is "0042". A number too long would lose its front digits.
      for (std::uint32_t i = field.size; i-- > 0; number /= 10)
        bytes[i] = static_cast<std::uint8_t>('0' + number % 10);
      break;
    case SerialFormat::Bcd:
      // Two digits go into each byte from the end, tens in the high half: 1234 in two bytes
      // becomes 0x12 0x34.
      for (std::uint32_t i = field.size; i-- > 0; number /= 100)
        bytes[i] = static_cast<std::uint8_t>((number % 100 / 10) << 4 | number % 10);
      break;
  }
  return bytes;
}

}  // namespace vantorelle::line

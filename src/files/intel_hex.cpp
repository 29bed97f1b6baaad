// Intel HEX and EEP: the record reader, one record a piece, and the writer, sixteen data bytes
// a record with extended addresses as needed.
#include <algorithm>

#include "files/image_readers.h"
#include "files/image_writers.h"
#include "files/record_fields.h"
#include "files/record_writer.h"

namespace vantorelle::files {

std::optional<core::Status> IntelHexRecords::Read(std::string_view piece) {
  const core::Status readError(eep_ ? core::Said::EepReadError : core::Said::HexReadError);
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return readError;
  const std::string_view rec = piece.substr(colon + 1);
  std::uint8_t fields[4];
  for (std::size_t k = 0; k < 4; ++k) {
    const auto v = HexPairAt(rec, 2 * k);
    if (!v) return readError;  // a record cut short or holding non-hex characters
    fields[k] = *v;
  }
  const std::uint8_t n = fields[0], ah = fields[1], al = fields[2], type = fields[3];
  std::uint8_t data[256];
  unsigned sum = n + ah + al + type;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = HexPairAt(rec, 8 + 2 * i);
    if (!v) return readError;
    data[i] = *v;
    sum += *v;
  }
  const auto checksum = HexPairAt(rec, 8 + 2 * std::size_t{n});
  if (!checksum) return readError;
  if (*checksum != (256 - sum % 256) % 256)
    return core::Status(eep_ ? core::Said::EepChecksumError : core::Said::HexChecksumError);
  switch (type) {
    case 0x00: {
      const std::uint64_t offset = std::uint64_t{base_} + ah * 256u + al;
      const std::uint64_t start = eep_ ? eepromStart_ + offset : offset;
      if (auto failure = StoreData(image_, start, data, n)) return failure;
      // The data end is the program's: EEP data leave it alone.
      if (!eep_) image_.dataEnd = std::max(image_.dataEnd, static_cast<std::uint32_t>(start + n));
      break;
    }
    case 0x02:
    case 0x04:
      if (n < 2) return readError;  // an address record needs its two data bytes
      base_ = (data[0] * 256u + data[1]) * (type == 0x02 ? 16u : 65536u);
      break;
    default:
      break;  // end of file, start address and unknown types: nothing
  }
  return std::nullopt;
}

std::string IntelHexBlock(std::span<const std::uint8_t> bytes, std::uint32_t start,
                          std::int64_t length, std::uint32_t regionStart) {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)) * 45 / 16 + 64);
  RecordWriter w{out};
  std::uint32_t upper = 0;
  // Offsets and the extended-address test count from start; data come from regionStart on.
  for (std::uint32_t a = start; length > 0; a += 16, length -= 16) {
    if (a / 65536 != upper) {
      upper = a / 65536;
      w.Begin();
      out += ':';
      w.PutHexByte(2);
      w.PutHexWord(0);
      w.PutHexByte(4);
      w.PutHexByte(upper / 256);
      w.PutHexByte(upper % 256);
      w.PutChecksum();
      w.EndLine();
    }
    const auto n = static_cast<unsigned>(std::min<std::int64_t>(length, 16));
    w.Begin();
    out += ':';
    w.PutHexByte(n);
    w.PutHexWord(a % 65536);
    w.PutHexByte(0);
    for (unsigned i = 0; i < n; ++i) {
      const std::uint64_t at = std::uint64_t{regionStart} + a + i;
      w.PutHexByte(at < bytes.size() ? bytes[at] : 0xFF);
    }
    w.PutChecksum();
    w.EndLine();
  }
  return out;
}

std::string IntelHexText(std::span<const std::uint8_t> bytes, Range range,
                         const std::vector<Range>* runs) {
  std::string out;
  if (runs != nullptr) {
    for (const Range& run : *runs)
      out += IntelHexBlock(bytes, run.start, std::int64_t{run.end} - run.start);
  } else {
    out = IntelHexBlock(bytes, range.start, std::int64_t{range.end} - range.start);
  }
  out += ":00000001FF\r\n";
  return out;
}

std::string EepText(std::span<const std::uint8_t> bytes, std::uint32_t eepromStart,
                    std::uint32_t eepromSize) {
  return IntelHexBlock(bytes, 0, eepromSize, eepromStart) + ":00000001FF\r\n";
}

}  // namespace vantorelle::files

// Motorola S-records: the record reader, one record a piece, and the writer, sixteen data bytes
// a record and S9..S7 as the end.
#include <algorithm>

#include "files/image_readers.h"
#include "files/image_writers.h"
#include "files/record_fields.h"
#include "files/record_writer.h"

namespace vantorelle::files {
namespace {

constexpr core::Said kSRecordReadError = core::Said::SRecordReadError;

}  // namespace

std::optional<core::Status> SRecords::Read(std::string_view piece) {
  // Recognised by search order anywhere in the piece; fields are read from fixed positions.
  int kind = 0;
  for (int k = 1; k <= 3 && kind == 0; ++k) {
    if (piece.find(k == 1 ? "S1" : k == 2 ? "S2" : "S3") != std::string_view::npos) kind = k;
  }
  if (kind == 0) {
    // Header, count and end records (S0, S5, S7 to S9) and blank lines are part of the file;
    // anything else holds no S-record.
    const std::size_t first = piece.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && piece[first] != 'S') ++image_.linesPassedOver;
    return std::nullopt;
  }
  const std::size_t addressBytes = static_cast<std::size_t>(kind) + 1;
  const auto count = HexPairAt(piece, 2);
  if (!count) return kSRecordReadError;
  std::uint32_t address = 0;
  unsigned sum = *count;
  for (std::size_t k = 0; k < addressBytes; ++k) {
    const auto v = HexPairAt(piece, 4 + 2 * k);
    if (!v) return kSRecordReadError;
    address = address << 8 | *v;
    sum += *v;
  }
  const int n = static_cast<int>(*count) - static_cast<int>(addressBytes) - 1;
  if (n <= 0) return std::nullopt;  // no data: skipped, its checksum is not looked at
  const std::size_t dataPos = 4 + 2 * addressBytes;
  std::uint8_t data[256];
  for (int i = 0; i < n; ++i) {
    const auto v = HexPairAt(piece, dataPos + 2 * static_cast<std::size_t>(i));
    if (!v) return kSRecordReadError;
    data[i] = *v;
    sum += *v;
  }
  const auto checksum = HexPairAt(piece, dataPos + 2 * static_cast<std::size_t>(n));
  if (!checksum) return kSRecordReadError;
  if (*checksum != 255 - sum % 256) return core::Status(core::Said::HexChecksumError);
  if (auto failure = StoreData(image_, address, data, static_cast<std::size_t>(n))) return failure;
  image_.dataEnd = std::max(image_.dataEnd, address + static_cast<std::uint32_t>(n));
  return std::nullopt;
}

std::string SRecordBlock(std::span<const std::uint8_t> bytes, std::uint32_t start,
                         std::int64_t length, int kind) {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)) * 46 / 16 + 64);
  RecordWriter w{out};
  const unsigned addressBytes = static_cast<unsigned>(kind) + 1;
  for (std::uint32_t a = start; length > 0; a += 16, length -= 16) {
    const auto n = static_cast<unsigned>(std::min<std::int64_t>(length, 16));
    const unsigned count = n + addressBytes + 1;
    out += 'S';
    out += static_cast<char>('0' + kind);
    w.Begin();
    w.PutHexByte(count);
    for (unsigned k = addressBytes; k-- > 0;) w.PutHexByte((a >> (8 * k)) & 0xFF);
    w.sum += 1;  // with the two's complement below this gives the ones' complement
    for (unsigned i = 0; i < n; ++i) {
      const std::uint64_t at = std::uint64_t{a} + i;
      w.PutHexByte(at < bytes.size() ? bytes[at] : 0xFF);
    }
    w.PutChecksum();
    w.EndLine();
  }
  return out;
}

SRecordKind SRecordKindFor(std::uint32_t size) {
  return size <= 65536u      ? SRecordKind{1, ".S19", "S9030000FC"}
         : size <= 16777216u ? SRecordKind{2, ".S2", "S804000000FB"}
                             : SRecordKind{3, ".S3", "S705000000FA"};
}

std::string SRecordText(std::span<const std::uint8_t> bytes, Range range,
                        const std::vector<Range>* runs) {
  const SRecordKind kind = SRecordKindFor(range.end);
  std::string out;
  if (runs != nullptr) {
    for (const Range& run : *runs)
      out += SRecordBlock(bytes, run.start, std::int64_t{run.end} - run.start, kind.kind);
  } else {
    out = SRecordBlock(bytes, range.start, std::int64_t{range.end} - range.start, kind.kind);
  }
  out += kind.termination;
  out += "\r\n";
  return out;
}

}  // namespace vantorelle::files

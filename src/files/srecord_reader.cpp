// The Motorola S-record reader: one record per piece, and its load command.
#include <algorithm>

#include "core/format.h"
#include "files/image_files.h"
#include "files/piece_reader.h"
#include "files/record_fields.h"

namespace vantorelle::files {
namespace {

constexpr const char* kSRecordReadError = "Error reading S Record file";

}  // namespace

bool ImageFiles::ReadSRecordLine(std::string_view piece) {
  // Recognised by search order anywhere in the piece; fields are read from fixed positions.
  int kind = 0;
  for (int k = 1; k <= 3 && kind == 0; ++k) {
    if (piece.find(k == 1 ? "S1" : k == 2 ? "S2" : "S3") != std::string_view::npos) kind = k;
  }
  if (kind == 0) {
    // Header, count and end records (S0, S5, S7 to S9) and blank lines are part of the file;
    // anything else holds no S-record.
    const std::size_t first = piece.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && piece[first] != 'S') ++passedOver_;
    return true;
  }
  const std::size_t addressBytes = static_cast<std::size_t>(kind) + 1;
  const auto count = HexPairAt(piece, 2);
  if (!count) {
    p_.ReportFailure(kSRecordReadError);
    return false;
  }
  std::uint32_t address = 0;
  unsigned sum = *count;
  for (std::size_t k = 0; k < addressBytes; ++k) {
    const auto v = HexPairAt(piece, 4 + 2 * k);
    if (!v) {
      p_.ReportFailure(kSRecordReadError);
      return false;
    }
    address = address << 8 | *v;
    sum += *v;
  }
  const int n = static_cast<int>(*count) - static_cast<int>(addressBytes) - 1;
  if (n <= 0) return true;  // no data: skipped, its checksum is not looked at
  const std::size_t dataPos = 4 + 2 * addressBytes;
  std::uint8_t data[256];
  for (int i = 0; i < n; ++i) {
    const auto v = HexPairAt(piece, dataPos + 2 * static_cast<std::size_t>(i));
    if (!v) {
      p_.ReportFailure(kSRecordReadError);
      return false;
    }
    data[i] = *v;
    sum += *v;
  }
  const auto checksum = HexPairAt(piece, dataPos + 2 * static_cast<std::size_t>(n));
  if (!checksum) {
    p_.ReportFailure(kSRecordReadError);
    return false;
  }
  if (*checksum != 255 - sum % 256) {
    p_.ReportFailure("Checksum Error reading Hexfile");
    return false;
  }
  if (!StoreData(address, data, static_cast<std::size_t>(n))) return false;
  NoteDataEnd(std::uint64_t{address} + static_cast<std::uint64_t>(n));
  return true;
}

void ImageFiles::LoadSRecordFile(const std::string& path, bool allowFallback) {
  // Binary mode: a carriage return stays in the piece, after the checksum, where it is ignored.
  const auto load = RunRecordLoop(path, false, true, &ImageFiles::ReadSRecordLine);
  if (!load) return;
  // A failed load hands over to the Intel HEX loader when its line buffer holds a ':'.
  FinishOrHandOver(*load, path, "S Record File loaded OK", allowFallback ? ':' : '\0',
                   &ImageFiles::LoadHexFile);
}

}  // namespace vantorelle::files

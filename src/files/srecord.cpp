#include <algorithm>

#include "core/format.h"
#include "files/image_files.h"
#include "files/piece_reader.h"
#include "files/record_writer.h"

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
  if (kind == 0) return true;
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
  if (load->ok) {
    FinishRecordLoad(path, "S Record File loaded OK");
  } else if (allowFallback && PieceText(load->lastPiece).find(':') != std::string_view::npos) {
    LoadHexFile(path, false);
  }
}

std::string ImageFiles::WriteSRecordBlock(std::uint32_t start, std::int64_t length, int kind) {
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
      w.PutHexByte(at < core::ChipBufferSize ? p_.buffer[at] : 0xFF);
    }
    w.PutChecksum();
    w.EndLine();
  }
  return out;
}

void ImageFiles::SaveSRecordFile() {
  struct Choice {
    int kind;
    const char* extension;
    const char* termination;
  };
  const Range range = SavedRange();
  const std::uint32_t size = range.end;
  const Choice choice = size <= 65536u      ? Choice{1, ".S19", "S9030000FC"}
                        : size <= 16777216u ? Choice{2, ".S2", "S804000000FB"}
                                            : Choice{3, ".S3", "S705000000FA"};
  EnsureSaveExtension(choice.extension);
  std::string out = WriteSRecordBlock(range.start, std::int64_t{size} - range.start, choice.kind);
  out += choice.termination;
  out += "\r\n";
  if (WriteOut(out)) p_.ShowFileInCaption(p_.model.saveFileName);
}

}  // namespace vantorelle::files

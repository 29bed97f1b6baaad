// The Motorola S-record writer: S0 header, data records of the chosen address size, S9..S7 end.
#include <algorithm>

#include "files/image_files.h"
#include "files/record_writer.h"

namespace vantorelle::files {

// Emits one CRLF-ended record per sixteen bytes from start, with a shorter last record when length
// is no multiple of sixteen. A length of zero or less yields an empty string.
std::string ImageFiles::WriteSRecordBlock(std::uint32_t start, std::int64_t length, int kind) {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)) * 46 / 16 + 64);
  RecordWriter w{out};
  const unsigned addressBytes = static_cast<unsigned>(kind) + 1;
  for (std::uint32_t a = start; length > 0; a += 16, length -= 16) {
    const auto n = static_cast<unsigned>(std::min<std::int64_t>(length, 16));
    // The count covers address, data and checksum: a full S1 record has 2 + 16 + 1 = 19, printed
    // as 13.
    const unsigned count = n + addressBytes + 1;
    out += 'S';
    out += static_cast<char>('0' + kind);
    w.Begin();
    w.PutHexByte(count);
    for (unsigned k = addressBytes; k-- > 0;) w.PutHexByte((a >> (8 * k)) & 0xFF);
    w.sum += 1;  // with the two's complement below this gives the ones' complement
    for (unsigned i = 0; i < n; ++i) {
      const std::uint64_t at = std::uint64_t{a} + i;
      // Addresses past the buffer are written as 0xFF instead of being read; the 64-bit sum keeps
      // a + i from wrapping back to a low index.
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
  // The exclusive end picks the kind, not the length: an end of 65536 means a last address of
  // 0xFFFF, which still fits S1's two address bytes.
  const std::uint32_t size = range.end;
  const Choice choice = size <= 65536u      ? Choice{1, ".S19", "S9030000FC"}
                        : size <= 16777216u ? Choice{2, ".S2", "S804000000FB"}
                                            : Choice{3, ".S3", "S705000000FA"};
  EnsureSaveExtension(choice.extension);
  std::string out;
  if (dataOnly) {
    // The loaded data alone: records only where the input had data.
    for (const Range& run : LoadedRuns(range))
      out += WriteSRecordBlock(run.start, std::int64_t{run.end} - run.start, choice.kind);
  } else {
    out = WriteSRecordBlock(range.start, std::int64_t{size} - range.start, choice.kind);
  }
  out += choice.termination;
  out += "\r\n";
  if (WriteOut(out)) p_.ShowFileInCaption(p_.model.saveFileName);
}

}  // namespace vantorelle::files

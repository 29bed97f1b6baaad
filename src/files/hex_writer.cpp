// The Intel HEX and EEP writer: sixteen data bytes a record, extended addresses as needed.
#include <algorithm>

#include "files/image_files.h"
#include "files/record_writer.h"

namespace vantorelle::files {

std::string ImageFiles::WriteHexBlock(std::uint32_t start, std::int64_t length,
                                      std::uint32_t regionStart) {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)) * 45 / 16 + 64);
  RecordWriter w{out};
  std::uint32_t upper = 0;
  // Offsets and the extended-address test count from regionStart; data come from the
  // absolute address.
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
      w.PutHexByte(at < core::ChipBufferSize ? p_.buffer[at] : 0xFF);
    }
    w.PutChecksum();
    w.EndLine();
  }
  return out;
}

void ImageFiles::SaveHexFile() {
  EnsureSaveExtension(".HEX");
  const Range range = SavedRange();
  std::string out;
  if (dataOnly) {
    // The loaded data alone: records only where the input had data.
    for (const Range& run : LoadedRuns(range))
      out += WriteHexBlock(run.start, std::int64_t{run.end} - run.start);
  } else {
    out = WriteHexBlock(range.start, std::int64_t{range.end} - range.start);
  }
  out += ":00000001FF\r\n";
  if (WriteOut(out)) p_.ShowFileInCaption(p_.model.saveFileName);
}

void ImageFiles::SaveEepFile() {
  EnsureSaveExtension(".EEP");
  std::string out = WriteHexBlock(0, p_.state.dataEepromSize, p_.state.dataEepromStart);
  out += ":00000001FF\r\n";
  WriteOut(out);  // the caption keeps its text
}

}  // namespace vantorelle::files

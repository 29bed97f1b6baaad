#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "files/image_files.h"
#include "files/piece_reader.h"
#include "files/record_writer.h"

namespace vantorelle::files {

bool ImageFiles::ReadIntelLine(std::string_view piece, bool eep) {
  const char* readError = eep ? "Error reading Hexfile (EEP)" : "Error reading Hexfile";
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) {
    p_.ReportFailure(readError);
    return false;
  }
  const std::string_view rec = piece.substr(colon + 1);
  std::uint8_t fields[4];
  for (std::size_t k = 0; k < 4; ++k) {
    const auto v = HexPairAt(rec, 2 * k);
    if (!v) {
      p_.ReportFailure(readError);  // a record cut short or holding non-hex characters
      return false;
    }
    fields[k] = *v;
  }
  const std::uint8_t n = fields[0], ah = fields[1], al = fields[2], type = fields[3];
  std::uint8_t data[256];
  unsigned sum = n + ah + al + type;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = HexPairAt(rec, 8 + 2 * i);
    if (!v) {
      p_.ReportFailure(readError);
      return false;
    }
    data[i] = *v;
    sum += *v;
  }
  const auto checksum = HexPairAt(rec, 8 + 2 * std::size_t{n});
  if (!checksum) {
    p_.ReportFailure(readError);
    return false;
  }
  if (*checksum != (256 - sum % 256) % 256) {
    p_.ReportFailure(eep ? "Checksum Error reading Hexfile (EEP)"
                         : "Checksum Error reading Hexfile");
    return false;
  }
  switch (type) {
    case 0x00: {
      const std::uint64_t offset = std::uint64_t{hexBase_} + ah * 256u + al;
      const std::uint64_t start = eep ? p_.state.dataEepromStart + offset : offset;
      if (!StoreData(start, data, n)) return false;
      if (!eep) NoteDataEnd(start + n);
      break;
    }
    case 0x02:
    case 0x04:
      if (n < 2) {
        p_.ReportFailure(readError);  // an address record needs its two data bytes
        return false;
      }
      hexBase_ = (data[0] * 256u + data[1]) * (type == 0x02 ? 16u : 65536u);
      break;
    default:
      break;  // end of file, start address and unknown types: nothing
  }
  return true;
}

void ImageFiles::LoadHexFile(const std::string& path, bool allowFallback) {
  hexBase_ = 0;
  const auto load = RunRecordLoop(path, true, true, &ImageFiles::ReadHexLine);
  if (!load) return;
  if (load->ok) {
    FinishRecordLoad(path, "Hex File loaded OK");
  } else if (allowFallback && PieceText(load->lastPiece).find('S') != std::string_view::npos) {
    LoadSRecordFile(path, false);
  }
}

void ImageFiles::LoadEepFile(const std::string& path) {
  hexBase_ = 0;
  // Laid over the buffer without clearing it; dataLength and the caption stay.
  const auto load = RunRecordLoop(path, true, false, &ImageFiles::ReadEepLine);
  if (load && load->ok) {
    p_.Message("EEPROM (Hex) File loaded OK", 0);
    p_.SetOutcome(core::Result::Succeeded);
    imageEnd_ = p_.state.dataLength;
  }
}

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
  std::string out = WriteHexBlock(range.start, std::int64_t{range.end} - range.start);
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

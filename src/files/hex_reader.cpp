// The Intel HEX and EEP reader: one record per piece, and the load commands of both.
#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "files/image_files.h"
#include "files/piece_reader.h"
#include "files/record_fields.h"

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
  // A failed load hands over to the S-record loader when its line buffer holds an 'S'.
  FinishOrHandOver(*load, path, "Hex File loaded OK", allowFallback ? 'S' : '\0',
                   &ImageFiles::LoadSRecordFile);
}

void ImageFiles::LoadEepFile(const std::string& path) {
  hexBase_ = 0;
  // Laid over the buffer without clearing it; dataLength and the caption stay.
  const auto load = RunRecordLoop(path, true, false, &ImageFiles::ReadEepLine);
  if (load && load->ok) {
    p_.Message("EEPROM (Hex) File loaded OK", core::MessageKind::Info);
    p_.SetOutcome(core::Result::Succeeded);
    imageEnd_ = p_.state.dataLength;
  }
}

}  // namespace vantorelle::files

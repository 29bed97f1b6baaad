#pragma once

#include <cstdint>
#include <string>

#include "files/record_fields.h"

namespace vantorelle::files {

// Prints record fields as upper-case hex digits and keeps the running record sum.
struct RecordWriter {
  std::string& out;
  unsigned sum = 0;

  void Begin() { sum = 0; }
  void PutHexByte(unsigned v) {
    PutHex(out, static_cast<std::uint8_t>(v));
    sum += v & 0xFF;
  }
  void PutHexWord(unsigned v) {
    PutHexByte((v >> 8) & 0xFF);
    PutHexByte(v & 0xFF);
  }
  // The two's complement of the sum's low byte; for S-records the sum starts one higher,
  // which turns it into the ones' complement that format asks for.
  void PutChecksum() { PutHexByte((256 - sum % 256) % 256); }
  void EndLine() { out += "\r\n"; }  // a text-mode line end as stored on disk
};

}  // namespace vantorelle::files

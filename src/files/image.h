#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/programmer_state.h"

namespace vantorelle::files {

// A run of addresses; end is exclusive.
struct Range {
  std::uint32_t start = 0, end = 0;
};

// An image as a reader fills it and a writer takes it: the 128 KB of the chip buffer, which
// addresses the last read filled, and what that read found out about its data.
struct Image {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(core::ChipBufferSize, 0xFF);
  std::vector<bool> loaded = std::vector<bool>(core::ChipBufferSize);
  // How far the data reach: a record file's highest data end, a binary file's bytes read.
  std::uint32_t dataEnd = 0;
  // Where the data start (ChipBufferSize when none came).
  std::uint64_t start = core::ChipBufferSize;
  // A binary file's size, which may pass the buffer: its rest is not read.
  std::uint64_t fileSize = 0;
  // The data records stored, and the lines an S-record read passed over because they hold no
  // S-record at all (an Intel HEX line in a mixed file, text).
  std::size_t dataRecords = 0;
  std::size_t linesPassedOver = 0;

  // Every byte 0xFF and nothing read.
  void Clear();
  // Forgets what a read found and keeps the bytes: the start of a read that lays its data
  // over what is there.
  void ForgetReading();
  // The runs of addresses inside range that the read filled, lowest first.
  std::vector<Range> LoadedRuns(Range range) const;
};

}  // namespace vantorelle::files

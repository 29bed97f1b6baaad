#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.h"
#include "core/status.h"
#include "files/image.h"

namespace vantorelle::files {

// Why a read failed: the status message the user sees and what the outcome names.
struct ReadFailure {
  core::Status status;
  core::Cause cause = core::Cause::File;
  std::string detail;  // the file, and the line or the system's reason
};

// What reading a record file did.
struct RecordRead {
  // Why the file could not be opened: then nothing was read and the image is as it was.
  std::optional<ReadFailure> openFailure;
  // The record that failed, its file and line in the detail: the read stopped after it, and
  // what came before it stays in the image.
  std::optional<ReadFailure> recordFailure;
  // Why reading stopped before the end of the file: nothing of it counts as loaded.
  std::optional<ReadFailure> readFailure;
  // The last piece read: after a failing record the piece after it (or that record itself
  // when it was the file's last). The hand-over between the record formats looks at it.
  std::string lastPiece;

  bool ok() const { return !openFailure && !recordFailure && !readFailure; }
  // A failed record read whose last piece holds mark: the other record format may try.
  bool HandsOver(char mark) const;
};

// Intel HEX records, one a piece, into an image; with eep, EEP records, whose offsets count
// from the data EEPROM's start and which leave the data end alone.
class IntelHexRecords {
 public:
  IntelHexRecords(Image& image, bool eep, std::uint32_t eepromStart)
      : image_(image), eep_(eep), eepromStart_(eepromStart) {}
  // Reads the record in piece; its failure's status message when it cannot be read.
  std::optional<core::Status> Read(std::string_view piece);

 private:
  Image& image_;
  bool eep_;
  std::uint32_t eepromStart_;
  std::uint32_t base_ = 0;  // from the last extended address record
};

// Motorola S-records, one a piece, into an image.
class SRecords {
 public:
  explicit SRecords(Image& image) : image_(image) {}
  std::optional<core::Status> Read(std::string_view piece);

 private:
  Image& image_;
};

// Whole files. The Intel HEX and S-record readers clear the image first; the EEP reader lays
// its data over it.
RecordRead ReadIntelHex(const std::string& path, Image& image);
RecordRead ReadEep(const std::string& path, Image& image, std::uint32_t eepromStart);
RecordRead ReadSRecords(const std::string& path, Image& image);

// What reading a binary file did: the file's offsets are the image's addresses.
struct BinaryRead {
  std::optional<ReadFailure> openFailure;  // nothing read, the image as it was
  std::optional<ReadFailure> readFailure;  // the image cleared: nothing counts as loaded
  bool ok() const { return !openFailure && !readFailure; }
};
BinaryRead ReadBinary(const std::string& path, Image& image);

// Stores n bytes at start, marking them loaded; the status message of the failure when they
// would reach past the buffer, where nothing is written.
std::optional<core::Status> StoreData(Image& image, std::uint64_t start, const std::uint8_t* data,
                                      std::size_t n);

}  // namespace vantorelle::files

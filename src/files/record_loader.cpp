// What the Intel HEX, EEP and S-record loaders share: the piece loop, the store into the
// buffer and the running data end.
#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "files/image_files.h"
#include "files/piece_reader.h"

namespace vantorelle::files {

bool ImageFiles::StoreData(std::uint64_t start, const std::uint8_t* data, std::size_t n) {
  // Nothing may be written outside the buffer: such a record fails the load whole.
  if (start + n > core::ChipBufferSize) {
    p_.ReportFailure(core::Format("Data at 0x%llX lies beyond the 128 KB buffer",
                                  static_cast<unsigned long long>(start)));
    return false;
  }
  std::memcpy(&p_.buffer[start], data, n);
  std::fill_n(loaded_.begin() + static_cast<std::ptrdiff_t>(start), n, true);
  if (n != 0) {
    ++dataRecords_;
    imageStart_ = std::min<std::uint64_t>(imageStart_, start);
  }
  return true;
}

std::optional<ImageFiles::RecordLoad> ImageFiles::RunRecordLoop(
    const std::string& path, bool textMode, bool clearFirst,
    bool (ImageFiles::*readLine)(std::string_view)) {
  PieceReader reader(path, textMode);
  if (!reader.isOpen()) {
    p_.ReportFailure("Error opening file", core::Cause::File, path + ": " + reader.openError());
    return std::nullopt;
  }
  if (clearFirst) p_.ClearBuffer(0xFF);
  // Each pass counts its own data: the S-record pass after a failed Intel HEX pass must not
  // keep the failed pass's data end, which would cover bytes it never loaded.
  p_.state.pendingDataLength = 0;
  dataRecords_ = 0;
  passedOver_ = 0;
  std::fill(loaded_.begin(), loaded_.end(), false);
  imageStart_ = core::ChipBufferSize;
  RecordLoad load;
  // After a failing piece one more is read, so the line buffer then holds the piece after it
  // (or still the failing one when it was the file's last); the hand-over looks at it.
  std::size_t failedLine = 0;
  while (reader.Next(load.lastPiece) && load.ok) {
    load.ok = (this->*readLine)(PieceText(load.lastPiece));
    if (!load.ok) failedLine = reader.line();
  }
  if (!reader.readError().empty()) {
    // A read that failed is no end of the file: nothing of it counts as loaded.
    p_.ReportFailure("Error reading file", core::Cause::File, path + ": " + reader.readError());
    return std::nullopt;
  }
  if (!load.ok)
    p_.SetOutcome(core::Result::Failed, core::Cause::File,
                  path + ": line " + std::to_string(failedLine));
  return load;
}

void ImageFiles::FinishRecordLoad(const std::string& path, std::string_view message) {
  p_.state.dataLength = p_.state.pendingDataLength;
  p_.state.pendingDataLength = 0;
  p_.Message(message, core::MessageKind::Info);
  p_.SetOutcome(core::Result::Succeeded);
  imageEnd_ = p_.state.dataLength;
  p_.ShowFileInCaption(path);
}

void ImageFiles::FinishOrHandOver(const RecordLoad& load, const std::string& path,
                                  std::string_view message, char handOverMark,
                                  void (ImageFiles::*other)(const std::string&, bool)) {
  if (load.ok) {
    FinishRecordLoad(path, message);
  } else if (handOverMark != '\0' &&
             PieceText(load.lastPiece).find(handOverMark) != std::string_view::npos) {
    (this->*other)(path, false);  // the other loader, which hands over no further
  }
}

void ImageFiles::NoteDataEnd(std::uint64_t end) {
  if (end > p_.state.pendingDataLength)
    p_.state.pendingDataLength = static_cast<std::uint32_t>(end);
}

}  // namespace vantorelle::files

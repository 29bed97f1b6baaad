// The image value and what every reader shares: the store into the image, the piece loop of the
// record readers, and the binary reader.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/image_readers.h"
#include "files/piece_reader.h"

namespace vantorelle::files {

void Image::Clear() {
  std::fill(bytes.begin(), bytes.end(), 0xFF);
  ForgetReading();
}

void Image::ForgetReading() {
  std::fill(loaded.begin(), loaded.end(), false);
  dataEnd = 0;
  start = core::ChipBufferSize;
  fileSize = 0;
  dataRecords = 0;
  linesPassedOver = 0;
}

std::vector<Range> Image::LoadedRuns(Range range) const {
  std::vector<Range> runs;
  const std::uint32_t end = std::min<std::uint32_t>(range.end, core::ChipBufferSize);
  for (std::uint32_t a = range.start; a < end;) {
    if (!loaded[a]) {
      ++a;
      continue;
    }
    const std::uint32_t first = a;
    while (a < end && loaded[a]) ++a;
    runs.push_back({first, a});
  }
  return runs;
}

std::optional<core::Status> StoreData(Image& image, std::uint64_t start, const std::uint8_t* data,
                                      std::size_t n) {
  // Nothing may be written outside the buffer: such a record fails the read whole.
  if (start + n > core::ChipBufferSize) return core::Status(core::Said::DataBeyondBuffer, start);
  std::memcpy(&image.bytes[start], data, n);
  std::fill_n(image.loaded.begin() + static_cast<std::ptrdiff_t>(start), n, true);
  if (n != 0) {
    ++image.dataRecords;
    image.start = std::min<std::uint64_t>(image.start, start);
  }
  return std::nullopt;
}

bool RecordRead::HandsOver(char mark) const {
  return recordFailure && !readFailure && PieceText(lastPiece).find(mark) != std::string::npos;
}

namespace {

ReadFailure FileFailure(core::Said said, const std::string& path, const std::string& why) {
  return {said, core::Cause::File, path + ": " + why};
}

// The loop of the record readers: open, clear the image if asked, then read piece by piece
// until the end or the piece after a failing one.
template <typename Records>
RecordRead ReadRecords(const std::string& path, bool textMode, bool clearFirst, Image& image,
                       Records records) {
  RecordRead read;
  PieceReader reader(path, textMode);
  if (!reader.isOpen()) {
    read.openFailure = FileFailure(core::Said::FileOpenError, path, reader.openError());
    return read;
  }
  if (clearFirst) {
    image.Clear();
  } else {
    image.ForgetReading();
  }
  // After a failing piece one more is read, so the line buffer then holds the piece after it
  // (or still the failing one when it was the file's last); the hand-over looks at it.
  while (reader.Next(read.lastPiece) && !read.recordFailure) {
    if (auto failure = records.Read(PieceText(read.lastPiece)))
      read.recordFailure = ReadFailure{std::move(*failure), core::Cause::File,
                                       path + ": line " + std::to_string(reader.line())};
  }
  if (!reader.readError().empty())
    read.readFailure = FileFailure(core::Said::FileReadError, path, reader.readError());
  return read;
}

}  // namespace

RecordRead ReadIntelHex(const std::string& path, Image& image) {
  return ReadRecords(path, true, true, image, IntelHexRecords(image, false, 0));
}

RecordRead ReadEep(const std::string& path, Image& image, std::uint32_t eepromStart) {
  return ReadRecords(path, true, false, image, IntelHexRecords(image, true, eepromStart));
}

RecordRead ReadSRecords(const std::string& path, Image& image) {
  // Binary mode: a carriage return stays in the piece, after the checksum, where it is ignored.
  return ReadRecords(path, false, true, image, SRecords(image));
}

BinaryRead ReadBinary(const std::string& path, Image& image) {
  BinaryRead read;
  const auto opened = OpenForReading(path);
  if (!opened) {
    read.openFailure = FileFailure(core::Said::FileOpenError, path, opened.failure().detail);
    return read;
  }
  std::FILE* file = *opened;
  image.Clear();
  const std::size_t n = std::fread(image.bytes.data(), 1, image.bytes.size(), file);
  if (std::ferror(file)) {
    // A read that failed is no end of the file: nothing of it counts as loaded.
    read.readFailure = FileFailure(core::Said::FileReadError, path, std::strerror(errno));
    std::fclose(file);
    image.Clear();
    return read;
  }
  std::fclose(file);
  image.dataEnd = static_cast<std::uint32_t>(n);
  image.start = n != 0 ? 0 : core::ChipBufferSize;
  std::fill_n(image.loaded.begin(), n, true);
  // What lies past the buffer is not read, but its size is kept for the size checks.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  image.fileSize = ec ? n : std::max<std::uint64_t>(size, n);
  return read;
}

}  // namespace vantorelle::files

#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/failure.h"

namespace vantorelle::files {

// Reads a file piece by piece: up to and including the next line feed, but never more than 79
// characters, as a line read into an 80-character buffer. A carriage return alone ends a line as
// a line feed does, so files written with carriage returns alone load whole. In text mode a
// carriage return ends the piece as a line feed (one right before a line feed is dropped before
// counting); in binary mode it stays in the piece.
class PieceReader {
 public:
  static constexpr std::size_t MaxPiece = 79;

  PieceReader(const std::filesystem::path& path, bool textMode);
  // Why the file did not open, in the system's words; empty when it did.
  const std::string& openError() const { return openError_; }
  // Why reading stopped before the end of the file, in the system's words; empty when the end
  // was reached.
  const std::string& readError() const { return readError_; }
  // The line the last piece came from, counting from 1.
  std::size_t line() const { return line_; }
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  // Reads the next piece into piece. At the end of the file returns false and leaves piece as
  // it was, so it keeps the last piece read.
  bool Next(std::string& piece);

 private:
  // Makes sure the chunk holds unread bytes; false at the end of the file.
  bool Fill();

  std::FILE* file_ = nullptr;
  bool textMode_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string scratch_;
  std::string openError_;
  std::string readError_;
  std::size_t line_ = 0;
  bool lineEnded_ = true;
};

// Opens a file for reading in binary mode; the system's words when it cannot be opened or is
// not a regular file (a folder, a FIFO, a device, a socket: nothing may block in open or read
// without end).
core::Expected<std::FILE*> OpenForReading(const std::filesystem::path& path);

// The text of a piece as the record parsers see it: up to its first NUL character.
std::string_view PieceText(const std::string& piece);

}  // namespace vantorelle::files

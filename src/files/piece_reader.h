#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorelle::files {

// Reads a file piece by piece: up to and including the next line feed, but never more than 79
// characters, as a line read into an 80-character buffer. In text mode a carriage return right
// before a line feed is dropped before counting; in binary mode it stays in the piece.
class PieceReader {
 public:
  static constexpr std::size_t MaxPiece = 79;

  PieceReader(const std::filesystem::path& path, bool textMode);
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
};

// Opens a file for reading in binary mode; null when it cannot be opened or is a folder.
std::FILE* OpenForReading(const std::filesystem::path& path);

// The text of a piece as the record parsers see it: up to its first NUL character.
std::string_view PieceText(const std::string& piece);

}  // namespace vantorelle::files

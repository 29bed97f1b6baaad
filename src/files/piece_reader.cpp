#include "files/piece_reader.h"

#include <cstring>

namespace vantorelle::files {

PieceReader::PieceReader(const std::filesystem::path& path, bool textMode)
    : textMode_(textMode), chunk_(1 << 16) {
  file_ = OpenForReading(path);
}

std::FILE* OpenForReading(const std::filesystem::path& path) {
  std::error_code ec;
  // A folder opens as a file on this platform but cannot be read: treat it as unopenable.
  if (std::filesystem::is_directory(path, ec)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

PieceReader::~PieceReader() {
  if (file_ != nullptr) std::fclose(file_);
}

int PieceReader::Peek() {
  if (pos_ == end_) {
    if (file_ == nullptr) return EOF;
    end_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
    pos_ = 0;
    if (end_ == 0) return EOF;
  }
  return static_cast<unsigned char>(chunk_[pos_]);
}

int PieceReader::Get() {
  const int c = Peek();
  if (c != EOF) ++pos_;
  if (c == '\r' && textMode_ && Peek() == '\n') {
    ++pos_;
    return '\n';
  }
  return c;
}

bool PieceReader::Next(std::string& piece) {
  std::string next;
  while (next.size() < MaxPiece) {
    const int c = Get();
    if (c == EOF) break;
    next += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (next.empty()) return false;
  piece = std::move(next);
  return true;
}

std::string_view PieceText(const std::string& piece) {
  return std::string_view(piece.c_str(), std::strlen(piece.c_str()));
}

}  // namespace vantorelle::files

#include "files/piece_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantorelle::files {

PieceReader::PieceReader(const std::filesystem::path& path, bool textMode)
    : textMode_(textMode), chunk_(1 << 16) {
  const auto opened = OpenForReading(path);
  if (opened) {
    file_ = *opened;
  } else {
    openError_ = opened.failure().detail;
  }
}

core::Expected<std::FILE*> OpenForReading(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);  // through links
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return core::Failure{std::filesystem::is_directory(status) ? "is a folder"
                                                               : "not a regular file"};
  if (std::FILE* file = std::fopen(path.string().c_str(), "rb")) return file;
  return core::Failure{std::strerror(errno)};
}

PieceReader::~PieceReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool PieceReader::Fill() {
  if (pos_ < end_) return true;
  if (file_ == nullptr) return false;
  end_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
  pos_ = 0;
  if (end_ == 0 && std::ferror(file_) && readError_.empty()) readError_ = std::strerror(errno);
  return end_ > 0;
}

bool PieceReader::Next(std::string& piece) {
  std::string& next = scratch_;
  next.clear();
  while (next.size() < MaxPiece && Fill()) {
    // Take up to the line end, the piece limit or the end of what is buffered, in one go.
    const std::size_t room = MaxPiece - next.size();
    const std::size_t avail = std::min(room, end_ - pos_);
    const char* start = chunk_.data() + pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', avail));
    const char* ending = cr != nullptr && (lf == nullptr || cr < lf) ? cr : lf;
    const std::size_t take = ending != nullptr ? ending - start + 1 : avail;
    next.append(start, take);
    pos_ += take;
    if (ending == nullptr) continue;
    if (ending == cr) {
      // A carriage return ends a line as a line feed does; a line feed right after it belongs
      // to the same line end. In text mode the pair counts as one line feed; in binary mode both
      // stay in the piece, as they came.
      const bool pair = Fill() && chunk_[pos_] == '\n';
      if (textMode_) {
        next.back() = '\n';
        if (pair) ++pos_;
      } else if (pair) {
        continue;  // the line feed is taken next, within the piece's room
      }
    }
    break;
  }
  if (next.empty()) return false;
  if (lineEnded_) ++line_;
  lineEnded_ = next.back() == '\n' || next.back() == '\r';
  piece.swap(next);
  return true;
}

std::string_view PieceText(const std::string& piece) {
  return std::string_view(piece.c_str(), std::strlen(piece.c_str()));
}

}  // namespace vantorelle::files

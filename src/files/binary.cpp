// The binary reader and writer: the file's offsets are the buffer's addresses.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/image_files.h"
#include "files/piece_reader.h"

namespace vantorelle::files {

void ImageFiles::LoadBinaryFile(const std::string& path) {
  std::string reason;
  std::FILE* file = OpenForReading(path, &reason);
  if (file == nullptr) {
    p_.ReportFailure("Error opening file", core::Cause::File, path + ": " + reason);
    return;
  }
  p_.ClearBuffer(0xFF);
  p_.state.dataLength =
      static_cast<std::uint32_t>(std::fread(p_.buffer.data(), 1, p_.buffer.size(), file));
  if (std::ferror(file)) {
    // A read that failed is no end of the file: nothing of it counts as loaded.
    const std::string reason = std::strerror(errno);
    std::fclose(file);
    p_.ClearBuffer(0xFF);
    p_.state.dataLength = 0;
    imageEnd_ = 0;
    imageStart_ = core::ChipBufferSize;
    p_.ReportFailure("Error reading file", core::Cause::File, path + ": " + reason);
    return;
  }
  imageStart_ = p_.state.dataLength != 0 ? 0 : core::ChipBufferSize;
  std::fill(loaded_.begin(), loaded_.end(), false);
  std::fill_n(loaded_.begin(), p_.state.dataLength, true);
  // What lies past the buffer is not loaded, but its end is kept for the size checks.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  imageEnd_ = ec ? p_.state.dataLength : std::max<std::uint64_t>(size, p_.state.dataLength);
  std::fclose(file);
  p_.SetOutcome(core::Result::Succeeded);
  if (p_.state.dataLength != 0) {
    p_.Message("Binary File loaded OK", core::MessageKind::Info);
    p_.ShowFileInCaption(path);
  }
}

void ImageFiles::SaveBinary(std::string_view ext) {
  EnsureSaveExtension(ext);
  const std::string_view image(reinterpret_cast<const char*>(p_.buffer.data()), SavedRange().end);
  if (WriteOut(image)) p_.ShowFileInCaption(p_.model.saveFileName);
}

}  // namespace vantorelle::files

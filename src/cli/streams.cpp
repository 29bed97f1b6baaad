/*
 * Lets "-" stand for standard input or output among a command's file arguments.
 * PrepareStandardStreams checks those arguments, has StandardInputCopy::take store the input in a
 * temporary file, and puts that file's path into the options, where InputFile finds it for the
 * loaders. The StandardInputCopy must outlive the loads, since its destructor deletes the file.
 */
#include "cli/streams.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/terminal.h"

namespace vantorelle::cli {
namespace {

namespace fs = std::filesystem;

// Far more than any image of the 128 KB buffer in any format; an endless input stops here.
constexpr std::uint64_t kMaxStandardInput = 64ull << 20;

// A new file only this run uses, created exclusively in the temporary folder.
std::FILE* CreatePrivateFile(std::string* path) {
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  if (ec) return nullptr;
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[48];
    std::snprintf(name, sizeof name, "vantorelle-stdin-%08x", static_cast<unsigned>(random()));
    *path = (folder / name).string();
    // The x in the mode makes fopen fail when the name exists, so a file already there is never
    // overwritten. Only that failure leads to another of the 16 tries. When all fail, path still
    // holds the last name tried, so callers must clear it.
    if (std::FILE* file = std::fopen(path->c_str(), "wbx")) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

bool IsStandardStream(const std::string& path) {
  return path == "-";
}

std::string ShownName(const std::string& path) {
  return IsStandardStream(path) ? "standard input" : path;
}

std::string InputFile(const Options& o, const std::string& path) {
  return IsStandardStream(path) ? o.standardInputCopy : path;
}

StandardInputCopy::~StandardInputCopy() {
  if (path_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove(path_, ec);
}

bool StandardInputCopy::take(std::string* error) {
  std::FILE* out = CreatePrivateFile(&path_);
  if (out == nullptr) {
    *error = std::string("cannot make a temporary file for it: ") + std::strerror(errno);
    // Otherwise the destructor could remove a file that this object did not create.
    path_.clear();
    return false;
  }
  char chunk[65536];
  bool first = true;
  bool ok = true;
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
    total += n;
    // Tested before the chunk is written: 67108864 bytes in total pass, one more is refused. path_
    // stays set, so the destructor removes the part already stored.
    if (total > kMaxStandardInput) {
      std::fclose(out);
      *error = "it holds more than 64 MB, which is no image of these chips";
      return false;
    }
    if (n > 0 && first) {
      format_ = chunk[0] == ':'   ? files::InputFormat::Hex
                : chunk[0] == 'S' ? files::InputFormat::SRecord
                                  : files::InputFormat::Binary;
      first = false;
    }
    if (n > 0 && std::fwrite(chunk, 1, n, out) != n) ok = false;
    if (n < sizeof chunk) break;
  }
  const int readError = std::ferror(stdin) ? errno : 0;
  const int writeError = ok ? 0 : errno;
  // Buffered bytes may be written out only here, so a failed close counts as a failed store.
  if (std::fclose(out) != 0 && ok) ok = false;
  if (readError != 0) {
    *error = std::string("cannot read it: ") + std::strerror(readError);
    return false;
  }
  if (!ok) {
    *error = std::string("cannot store it in a temporary file: ") +
             std::strerror(writeError != 0 ? writeError : errno);
  }
  return ok;
}

bool StandardInputCopy::store(std::string_view bytes, std::string* error) {
  std::FILE* out = CreatePrivateFile(&path_);
  if (out == nullptr) {
    *error = std::string("cannot make a temporary file for it: ") + std::strerror(errno);
    path_.clear();
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int writeError = written ? 0 : errno;
  // fclose stands first so that the file is closed even after a failed write.
  if (std::fclose(out) == 0 && written) return true;
  *error = std::string("cannot store it in a temporary file: ") +
           std::strerror(writeError != 0 ? writeError : errno);
  return false;
}

std::optional<int> PrepareStandardStreams(Options& o, std::string_view fileRoles,
                                          StandardInputCopy& input) {
  bool readsInput = false;
  // fileRoles[k] describes args[k + 1], so args needs at least one entry more than fileRoles: with
  // "io", args[1] is the input and args[2] the output. The terminal refusal comes before any input
  // is consumed.
  for (std::size_t k = 0; k < fileRoles.size(); ++k) {
    if (!IsStandardStream(o.args[k + 1])) continue;
    if (fileRoles[k] == 'i') {
      readsInput = true;
    } else {
      const int entry = o.format ? *SaveEntryFor(*o.format) : SaveEntryForPath("-");
      const bool binary = entry == 1 || entry == 4;
      if (binary && platform::StdoutIsTerminal())
        return UsageError(
            "will not write binary data to a terminal: redirect standard output, or choose a "
            "text format (-f hex or -f srec)");
    }
  }
  // Has to come before take reads: in text mode Windows translates line ends, which would alter a
  // binary image.
  platform::UseBinaryStandardStreams();
  if (!readsInput) return std::nullopt;
  if (o.repeat)
    return UsageError("--repeat reads its answers from standard input: give the image as a file");
  std::string error;
  if (!input.take(&error)) {
    std::fprintf(stderr, "vantorelle-cli: standard input: %s\n", error.c_str());
    return kExitFailure;
  }
  o.standardInputCopy = input.path();
  if (!o.inputFormat) o.inputFormat = input.formatByContent();
  return std::nullopt;
}

}  // namespace vantorelle::cli

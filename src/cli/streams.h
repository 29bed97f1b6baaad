#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "files/formats.h"

namespace vantorelle::cli {

// "-" as a file argument: standard input for an image read, standard output for one written.
bool IsStandardStream(const std::string& path);
// How messages name a file argument: "standard input" for "-".
std::string ShownName(const std::string& path);
// The file a loader reads for an argument: the copy of standard input for "-".
std::string InputFile(const Options& o, const std::string& path);

// Standard input, read to its end into a private temporary file before any board is touched:
// every board and every chip of a run loads the same image from it. Removed at the end.
class StandardInputCopy {
 public:
  StandardInputCopy() = default;
  ~StandardInputCopy();
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;

  // False with the reason when it cannot be read or stored.
  bool take(std::string* error);
  // Keeps bytes read already (a job's checked image) the same way; false with the reason.
  bool store(std::string_view bytes, std::string* error);
  const std::string& path() const { return path_; }
  // The loader its first character names: ':' Intel HEX, 'S' S-records, anything else binary.
  files::InputFormat formatByContent() const { return format_; }

 private:
  std::string path_;
  files::InputFormat format_ = files::InputFormat::Binary;
};

// Checks the "-" arguments of a command and takes standard input when one reads it; fileRoles
// says which argument is an input ('i') and which an output ('o'), in order. The exit status of
// a usage error, or nothing to go on.
std::optional<int> PrepareStandardStreams(Options& o, std::string_view fileRoles,
                                          StandardInputCopy& input);

}  // namespace vantorelle::cli

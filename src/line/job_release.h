#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/failure.h"
#include "line/job.h"

namespace vantorelle::line {

// What a station checks of a job before any board is touched: the key it trusts, the job's
// signature against it, and the image the job names. The command line's run and the window's
// production view check a job with these, alike.

// No image of these chips comes near this, in any format: a larger file is refused unread.
constexpr std::uintmax_t kMaxImageFile = 64u << 20;

// A regular file of at most limit bytes, whole; nothing for anything else.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::uintmax_t limit = kMaxImageFile);

// A key given as a file or as the key itself. A file holds one key on its one line (a line end
// after it, blanks around it, and nothing else); anything else is no key: what a station trusts
// is never guessed from a part of a file.
std::string KeyText(const std::string& given);

// The station's trusted key: trust (--trust), else the settings' "TrustedJobKey"; empty when
// neither is given, the one case in which no signature is required. A key that is given and is
// empty, blank or no public key is a failure that names it: the check never turns itself off.
core::Expected<std::string> TrustedKey(const std::optional<std::string>& trust);

// What a station says when it trusts no key.
inline constexpr const char* kNoTrustedKey =
    "no trusted key (--trust KEY or the setting TrustedJobKey): the job's signature is not "
    "required";

// The job's image, read once, and checked against its SHA-256: its bytes, or why not.
struct JobImageRead {
  std::string bytes;
  std::string problem;  // empty when the bytes are the job's
};
JobImageRead JobImage(const Job& job);

// The image (its checked copy at path) must fit the chip and hold data: loaded as program would
// load it. Empty when it does; else why not.
std::string ImageFitProblem(const Job& job, const std::string& path);

}  // namespace vantorelle::line

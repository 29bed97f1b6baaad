#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Two versions compared part by part, split at '.' and '-' ("1.10" is above "1.9"): parts of
// digits as numbers, other parts as text, a part of digits above one of text, a version above
// its own start ("1.2" above "1"). Below 0 when a is lower, 0 when alike, above 0 when higher.
int CompareVersions(std::string_view a, std::string_view b);

// Why a station that trusts this key refuses the job, or empty when it takes it: unsigned,
// signed by another key, or changed after signing.
std::string SignatureProblem(const Job& job, std::string_view trustedKey);

// What a station trusts: one key, or a policy of several keys with their roles and the roles
// whose signatures a job needs, each by a key of its own (a release by two people). A policy is
// a JSON file:
//   { "vantorelle_trust": 1,
//     "keys": [ { "name": "ann", "key": "<ann.pub>", "roles": ["engineer"] },
//               { "name": "bo", "key": "<bo.pub>", "roles": ["quality"] } ],
//     "require": ["engineer", "quality"] }
struct TrustPolicy {
  struct Signer {
    std::string name, key;
    std::vector<std::string> roles;
  };
  std::vector<Signer> signers;
  std::vector<std::string> required;  // empty: one trusted key, which must have signed
  bool empty() const { return signers.empty(); }
  // The one key of a station that trusts one key; empty otherwise.
  std::string singleKey() const {
    return signers.size() == 1 && required.empty() ? signers.front().key : std::string();
  }
};

// Reads a policy's text; the failure names the file and the field.
core::Expected<TrustPolicy> ParseTrustPolicy(std::string_view text, const std::string& source);

// The station's trust: trust (--trust: a key, a key file or a policy file), else the settings'
// "TrustedJobKey" (a key, a policy's text, or the file of either); empty when neither is given,
// the one case in which no signature is required. A key or policy that is given and is empty,
// blank or no public key or policy is a failure that names it: the check never turns itself
// off.
core::Expected<TrustPolicy> StationTrust(const std::optional<std::string>& trust);

// Why the job's signatures do not hold under this trust (which is not empty), or empty.
std::string SignaturesProblem(const Job& job, const TrustPolicy& trust);

// Why a station with this trust refuses the job, or empty when it takes it: its signatures (when
// the station trusts anything), then its expiry (now: seconds since 1970).
std::string ReleaseProblem(const Job& job, const TrustPolicy& trust, std::int64_t now);

// Why the job is refused as a version lower than one run before under its name (the versions
// seen), or empty.
std::string RollbackProblem(const std::string& name, const std::string& version,
                            const std::vector<std::string>& seen);

// This station's highest version of each job it ran, kept in its state folder: why the job is
// refused as a lower one; else, unless dryRun, its version noted. Several runs at once share
// the file under its lock.
std::optional<core::Failure> NoteJobVersionHere(const Job& job, bool dryRun);

// What a job's signatures come to under a policy: the signers whose signature holds, by name.
std::vector<std::string> HoldingSigners(const Job& job, const TrustPolicy& trust);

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

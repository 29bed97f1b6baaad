/*
 * Decides whether a station may run a job, and returns each refusal as text, with an empty text or
 * result meaning that the check passed. StationTrust turns an argument or a stored setting into a
 * TrustPolicy, and ReleaseProblem holds the job's signatures and expiry against it.
 * NoteJobVersionHere compares the job's version with the one kept in the state folder and raises
 * that record. JobImage reads the image and checks its hash, and ImageFitProblem loads a copy of
 * it for the chip. The only state kept between runs is the versions file, which is read and
 * rewritten under one lock.
 */
#include "line/job_release.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/chip_session.h"
#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/text.h"
#include "files/atomic_file.h"
#include "files/formats.h"
#include "line/crypto.h"
#include "platform/file_lock.h"
#include "platform/file_sync.h"
#include "platform/settings_location.h"
#include "platform/state_folder.h"

namespace vantorelle::line {

namespace fs = std::filesystem;

std::optional<std::string> ReadWholeFile(const std::string& path, std::uintmax_t limit) {
  std::error_code ec;
  // The type is tested before anything is opened, since opening a FIFO could block. When file_size
  // fails it returns the largest uintmax_t, so a file whose size is unknown is refused as well.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > limit || ec) return std::nullopt;
  // Binary mode keeps the bytes as they are on disk; a translated line end would change the
  // image's SHA-256.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return std::nullopt;
  return text.str();
}

std::string KeyText(const std::string& given) {
  std::error_code ec;
  if (fs::exists(given, ec)) {
    const auto text = ReadWholeFile(given, 4096);  // nothing for a folder, a FIFO, a device
    // A path that exists but cannot be read gives an empty key. Falling through to the last line
    // would hand the path itself back as if it were a key.
    if (!text) return {};
    // Trimming comes first, so the line end that closes a one-line file is gone, and a line break
    // still found means a second line.
    std::string key(core::Trim(*text));
    return key.find_first_of("\r\n") == std::string::npos ? key : std::string();
  }
  return std::string(core::Trim(given));
}

std::string SignatureProblem(const Job& job, std::string_view trustedKey) {
  if (job.signatures.empty()) return "it is not signed";
  const auto mine = std::find_if(job.signatures.begin(), job.signatures.end(),
                                 [&](const Job::Signature& s) { return s.key == trustedKey; });
  if (mine == job.signatures.end())
    return "it is signed by another key (" + job.signatures.front().key + ")";
  // Only the signature made with the station's own key is verified here; those by other keys
  // neither help nor harm the job.
  if (!Verify(job.content, mine->value, trustedKey))
    return "it was changed after it was signed (its signature does not match its content)";
  return {};
}

int CompareVersions(std::string_view a, std::string_view b) {
  const auto parts = [](std::string_view v) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the end closes the final part.
    // "1.2-rc1" gives "1", "2" and "rc1"; an empty text gives one empty part, which digits()
    // counts as text.
    for (std::size_t i = 0; i <= v.size(); ++i) {
      if (i == v.size() || v[i] == '.' || v[i] == '-') {
        out.push_back(v.substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  };
  const auto digits = [](std::string_view p) {
    return !p.empty() && p.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const auto pa = parts(a), pb = parts(b);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    std::string_view x = pa[i], y = pb[i];
    if (digits(x) && digits(y)) {
      // Leading zeros are dropped but one digit is always left, so "000" becomes "0". After that
      // the longer number is the greater one and equal lengths compare as text, so numbers of any
      // length work without overflow: "10" against "9" is settled by 2 digits against 1.
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size() - 1));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size() - 1));
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    } else if (digits(x) != digits(y)) {
      return digits(x) ? 1 : -1;
    }
    if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
  // All shared parts are alike here, so the version with more parts is higher: "1.2-rc1" ranks
  // above "1.2", and "1.0" above "1".
  return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

namespace {

using PolicyJson = nlohmann::json;

// Gives each role a key of its own among the signers (a key may hold several roles, but signs
// for one of them only): whether every role gets one.
bool AssignRoles(const std::vector<std::string>& roles, std::size_t next,
                 const std::vector<const TrustPolicy::Signer*>& signers, std::vector<bool>& used) {
  if (next == roles.size()) return true;
  for (std::size_t k = 0; k < signers.size(); ++k) {
    const auto& held = signers[k]->roles;
    if (used[k] || std::find(held.begin(), held.end(), roles[next]) == held.end()) continue;
    used[k] = true;
    if (AssignRoles(roles, next + 1, signers, used)) return true;
    // Taking the choice back lets an earlier role try another signer. With the roles engineer and
    // quality, ann holding both and bo only engineer, ann is first given engineer and quality
    // finds nobody; then bo takes engineer and ann quality.
    used[k] = false;
  }
  return false;
}

bool RolesFilled(const std::vector<std::string>& roles,
                 const std::vector<const TrustPolicy::Signer*>& signers) {
  std::vector<bool> used(signers.size(), false);
  return AssignRoles(roles, 0, signers, used);
}

// A field of the policy that must be a list of texts, none empty and none twice.
std::optional<std::vector<std::string>> Names(const PolicyJson& v) {
  // An empty list is refused, so a parsed policy always requires at least one role. The upper
  // bound also limits how deep AssignRoles recurses.
  if (!v.is_array() || v.empty() || v.size() > 16) return std::nullopt;
  std::vector<std::string> out;
  for (const PolicyJson& n : v) {
    if (!n.is_string() || core::Trim(n.get<std::string>()).empty()) return std::nullopt;
    if (std::find(out.begin(), out.end(), n.get<std::string>()) != out.end()) return std::nullopt;
    out.push_back(n.get<std::string>());
  }
  return out;
}

core::Expected<TrustPolicy::Signer> PolicySigner(const PolicyJson& k, const std::string& at) {
  const auto fail = [&](const std::string& what) { return core::Failure{at + ": " + what}; };
  if (!k.is_object()) return fail("must be { \"name\": ..., \"key\": ..., \"roles\": [...] }");
  for (const auto& [name, value] : k.items()) {
    if (name != "name" && name != "key" && name != "roles") return fail(name + ": unknown field");
  }
  TrustPolicy::Signer s;
  // contains() must come before each k["..."], because reading a missing key of a const JSON
  // object is undefined.
  if (!k.contains("name") || !k["name"].is_string() ||
      core::Trim(k["name"].get<std::string>()).empty())
    return fail("name: must name the key's holder");
  s.name = k["name"].get<std::string>();
  if (!k.contains("key") || !k["key"].is_string() || !IsPublicKey(k["key"].get<std::string>()))
    return fail("key: must be a public key (the text of a .pub file that job keygen wrote)");
  s.key = k["key"].get<std::string>();
  const auto roles = k.contains("roles") ? Names(k["roles"]) : std::nullopt;
  if (!roles) return fail("roles: must be a list of 1 to 16 roles, each named once");
  s.roles = *roles;
  return s;
}

// A trust given as text: a policy when it is a JSON object, else one key.
core::Expected<TrustPolicy> TrustOf(const std::string& text, const std::string& source) {
  // The callers pass text that TrustText has trimmed, so blanks before the brace do not hide a
  // policy.
  if (!text.empty() && text.front() == '{') return ParseTrustPolicy(text, source);
  // Text of several lines becomes an empty key and so ends in the failure below.
  const std::string key = text.find_first_of("\r\n") == std::string::npos ? text : std::string();
  if (key.empty() || !IsPublicKey(key)) {
    return core::Failure{source +
                         " is no public key (the .pub file that job keygen wrote, or its text" +
                         std::string(key.empty() ? "; it is empty" : "") + "): nothing was run"};
  }
  TrustPolicy policy;
  // No name and no required roles: this is the shape that singleKey() recognises, which sends the
  // job to SignatureProblem instead of PolicyProblem.
  policy.signers.push_back({"", key, {}});
  return policy;
}

// What a trust names: the text of the file it names (a key or a policy), else itself.
std::string TrustText(const std::string& given) {
  std::error_code ec;
  // Line breaks inside the text are kept, unlike in KeyText, because a policy may span lines;
  // TrustOf refuses them for a key.
  if (!fs::exists(given, ec)) return std::string(core::Trim(given));
  const auto text = ReadWholeFile(given, 64 * 1024);  // nothing for a folder, a FIFO, a device
  return text ? std::string(core::Trim(*text)) : std::string();
}

std::string PolicyProblem(const Job& job, const TrustPolicy& trust) {
  if (job.signatures.empty()) return "it is not signed";
  std::vector<const TrustPolicy::Signer*> holding;
  for (const auto& s : job.signatures) {
    const auto signer = std::find_if(trust.signers.begin(), trust.signers.end(),
                                     [&](const TrustPolicy::Signer& t) { return t.key == s.key; });
    // A signature by a key outside the policy is passed over without being verified, so extra
    // signers do not block a job.
    if (signer == trust.signers.end()) continue;
    // One bad signature under a listed key refuses the job at once, even if the remaining ones
    // would fill every role.
    if (!Verify(job.content, s.value, s.key))
      return "it was changed after " + signer->name +
             " signed it (the signature does not match its content)";
    holding.push_back(&*signer);
  }
  if (holding.empty())
    return "it is signed by no key this station trusts (" + job.signatures.front().key + ")";
  if (RolesFilled(trust.required, holding)) return {};
  std::vector<std::string> had;
  // Reached only when at least one listed key has signed validly, so the message can show which
  // roles are there beside those required.
  for (const auto* h : holding)
    had.push_back(h->name + " (" + core::JoinedList(h->roles, " and ") + ")");
  return "it needs the signatures of " + core::JoinedList(trust.required, " and ") +
         ", each by a key of its own; it has only " + core::JoinedList(had, " and ");
}

}  // namespace

core::Expected<TrustPolicy> ParseTrustPolicy(std::string_view text, const std::string& source) {
  const auto fail = [&](const std::string& what) {
    return core::Failure{source + ": " + what + "; nothing was run"};
  };
  // Parsing with exceptions off gives a discarded value for malformed text, which the next test
  // turns into an ordinary failure.
  const PolicyJson root = PolicyJson::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object())
    return fail("no trust policy (a JSON object { \"vantorelle_trust\": 1, ... })");
  for (const auto& [name, value] : root.items()) {
    if (name != "vantorelle_trust" && name != "keys" && name != "require")
      return fail(name + ": unknown field");
  }
  if (!root.contains("vantorelle_trust") || root["vantorelle_trust"] != 1)
    return fail("vantorelle_trust: this program reads trust policies of format 1");
  // A missing "keys" becomes a null value here and fails the is_array test.
  const PolicyJson keys = root.value("keys", PolicyJson());
  if (!keys.is_array() || keys.empty() || keys.size() > 64)
    return fail("keys: must be a list of 1 to 64 keys");
  TrustPolicy policy;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto signer = PolicySigner(keys[i], "keys[" + std::to_string(i) + "]");
    if (!signer) return fail(signer.failure().detail);
    // Keys and names must both be unique: one key listed under two names could otherwise fill two
    // roles.
    for (const auto& other : policy.signers) {
      if (other.key == signer->key || other.name == signer->name)
        return fail("keys[" + std::to_string(i) + "]: names a key or a holder twice");
    }
    policy.signers.push_back(*signer);
  }
  const auto required = root.contains("require") ? Names(root["require"]) : std::nullopt;
  if (!required) return fail("require: must be a list of 1 to 16 roles, each named once");
  policy.required = *required;
  // The pointers are taken only once policy.signers is complete, since a later push_back could
  // move its elements and leave them dangling.
  std::vector<const TrustPolicy::Signer*> all;
  for (const auto& s : policy.signers) all.push_back(&s);
  // The same matching that judges a job is run here as if every key had signed, so a policy that
  // no job could satisfy is refused when it is read.
  if (!RolesFilled(policy.required, all))
    return fail("require: the keys cannot give " + core::JoinedList(policy.required, " and ") +
                " each a key of its own: no job could be released");
  return policy;
}

core::Expected<TrustPolicy> StationTrust(const std::optional<std::string>& trust) {
  // An argument that is present but empty still goes to TrustOf and fails there; it does not fall
  // back to the stored setting.
  if (trust) {
    return TrustOf(TrustText(*trust), "--trust " + (trust->empty() ? std::string("\"\"") : *trust));
  }
  std::string warning;
  const auto stored = platform::LoadStoredSettings(&warning);
  if (!warning.empty()) {
    // A setting that could not be read may be the trusted key.
    return core::Failure{"the stored settings could not be read whole (" + warning +
                         "), so whether a trusted key (TrustedJobKey) is set is not known: "
                         "mend them or give --trust"};
  }
  if (!stored.ValueExists("TrustedJobKey")) return TrustPolicy{};
  const auto value = stored.ReadString("TrustedJobKey");
  // A setting that exists but cannot be read as a string is passed on as empty text, which TrustOf
  // refuses. Only an absent setting gives the empty policy.
  return TrustOf(value.ok() ? TrustText(value.value) : std::string(), "the setting TrustedJobKey");
}

std::string SignaturesProblem(const Job& job, const TrustPolicy& trust) {
  // A policy read from JSON never yields a single key, even with one signer, because its required
  // list is not empty.
  const std::string key = trust.singleKey();
  return key.empty() ? PolicyProblem(job, trust) : SignatureProblem(job, key);
}

std::string ReleaseProblem(const Job& job, const TrustPolicy& trust, std::int64_t now) {
  if (!trust.empty()) {
    if (std::string problem = SignaturesProblem(job, trust); !problem.empty()) return problem;
  }
  // Expiry applies even when the station trusts no key. The stated second is already too late:
  // with expires at 1000, a job passes at 999 and is refused at 1000.
  if (job.expires && now >= *job.expires) return "it expired at " + job.expiresText;
  return {};
}

std::string RollbackProblem(const std::string& name, const std::string& version,
                            const std::vector<std::string>& seen) {
  const std::string* highest = nullptr;
  for (const auto& v : seen) {
    // Keeps the highest of the versions above this one, so the message names the top one. For
    // version "1.3" and seen "1.9", "1.10" and "1.2", it ends at "1.10". An equal version is no
    // problem, so a job can be run again.
    if (CompareVersions(v, version) > 0 && (!highest || CompareVersions(v, *highest) > 0))
      highest = &v;
  }
  if (highest == nullptr) return {};
  return "it is version " + version + " of \"" + name + "\", and version " + *highest +
         " of it has run already: a lower version is not run again";
}

std::optional<core::Failure> NoteJobVersionHere(const Job& job, bool dryRun) {
  const fs::path folder = platform::StateFolder();
  const std::string file = (folder / "job-versions.json").string();
  std::error_code ec;
  // A dry run creates no folder, takes no lock and writes nothing; it only reads and compares.
  if (!dryRun && fs::create_directories(folder, ec)) platform::SyncFolderOf(folder.string());
  const auto cannot = [&](const std::string& why) {
    return core::Failure{"cannot keep the versions of the jobs this station ran in " + file + " (" +
                         why + "): nothing was run"};
  };
  // Declared at function scope so that it is held from the read to the write. If it were released
  // in between, two runs could each read the old record and the later write would drop the other's
  // version.
  std::optional<platform::FileLock> lock;
  if (!dryRun) {
    lock.emplace(file + ".lock");
    if (!lock->locked()) return cannot(lock->error());
  }
  PolicyJson versions = PolicyJson::object();
  if (fs::exists(file, ec)) {
    const auto text = ReadWholeFile(file, 4u << 20);
    if (text) versions = PolicyJson::parse(*text, nullptr, false);
    // A file that cannot be read or parsed stops the run. Starting again from an empty object
    // would forget every version noted so far.
    if (!text || !versions.is_object()) return cannot("it cannot be read as such");
  }
  std::vector<std::string> seen;
  if (const auto it = versions.find(job.name); it != versions.end() && it->is_string())
    seen.push_back(it->get<std::string>());
  if (std::string problem = RollbackProblem(job.name, job.version, seen); !problem.empty())
    return core::Failure{job.path + " is refused: " + problem +
                         " on this station; nothing was run"};
  // Lower versions were refused above, so a comparison of 0 or more means an equal one here, and
  // the record needs no rewrite. The write below happens only for a first or a higher version.
  if (dryRun || (!seen.empty() && CompareVersions(seen.front(), job.version) >= 0))
    return std::nullopt;
  versions[job.name] = job.version;
  const auto report =
      files::WriteFileAtomically(file, versions.dump(2) + "\n", nullptr, platform::DurableWrites());
  if (report.result != files::WriteResult::Ok) return cannot(report.reason);
  return std::nullopt;
}

std::vector<std::string> HoldingSigners(const Job& job, const TrustPolicy& trust) {
  std::vector<std::string> names;
  for (const auto& s : job.signatures) {
    for (const auto& t : trust.signers) {
      // A signature that fails is left out, where PolicyProblem would refuse the job. The key
      // stands in for the name when the trust is a single key, which has none.
      if (t.key == s.key && Verify(job.content, s.value, s.key))
        names.push_back(t.name.empty() ? t.key : t.name);
    }
  }
  return names;
}

JobImageRead JobImage(const Job& job) {
  const std::string file = job.Resolve(job.imagePath);
  std::error_code ec;
  // ReadWholeFile applies the same limit but returns nothing without a reason; testing here first
  // lets the message say that the size is the cause.
  if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) > kMaxImageFile)
    return {{}, file + " is larger than 64 MB, which is no image of these chips"};
  auto bytes = ReadWholeFile(file);
  if (!bytes) return {{}, file + " cannot be read"};
  // The hash is taken over the very bytes that are returned, so a caller that uses them is not
  // affected by a later change of the file.
  const std::string sha = Sha256Hex(*bytes);
  if (sha != job.imageSha256)
    return {{},
            file + " has the SHA-256 " + sha + ", not the job's " + job.imageSha256 +
                ": the image is not the one the job was made for"};
  return {std::move(*bytes), {}};
}

std::string ImageFitProblem(const Job& job, const std::string& path) {
  // The chip is used below without a test, so job.chip must be one that the catalogue knows.
  const auto chip = core::FindChip(job.chip);
  const std::string file = job.Resolve(job.imagePath);
  // The data comes from path, but the format is chosen by the extension of the job's own image
  // file, and the messages name that file too.
  const commands::ImageLoad load =
      commands::LoadForChip(path, files::FormatForExtension(file, true), *chip);
  if (!load.outcome.succeeded()) return file + ": " + load.outcome.detail;
  if (load.dataLength == 0) return file + " holds no data";
  // imageEnd is one past the last byte, so an image that ends exactly at bufferSize fits. With a
  // buffer of 0x20000 bytes and an imageEnd of 0x20001, the message gives 0x20000 as the last
  // address.
  if (load.imageEnd > chip->bufferSize)
    return core::Format("%s holds data up to 0x%llX, past the %s's %u bytes", file.c_str(),
                        static_cast<unsigned long long>(load.imageEnd - 1), job.chip.c_str(),
                        chip->bufferSize);
  return {};
}

}  // namespace vantorelle::line

/*
 * Makes, shows and signs job files, and turns a job into the options of an ordinary program run.
 * RunJobCommand picks a handler by the second argument, and each handler returns an exit status.
 * TakeJob and ReadJobRule instead write into the caller's Options and return a status only when
 * they refuse. Loading follows one pattern: a helper returns either the value or the exit status
 * of a refusal whose message is already out, and the caller passes that status on. Checks come
 * before writes throughout, so a refused job leaves no job file or key behind.
 */
#include "cli/job_commands.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "cli/board.h"
#include "cli/line_station.h"
#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/text.h"
#include "files/atomic_file.h"
#include "line/crypto.h"
#include "line/job.h"
#include "line/job_release.h"
#include "platform/file_owner.h"
#include "platform/file_sync.h"

namespace vantorelle::cli {
namespace {

namespace fs = std::filesystem;

// A job refused: the reason on standard error, the usage exit status; no usage line, since
// nothing is wrong with how the program was called.
int Refuse(const std::string& reason) {
  std::cerr << "vantorelle-cli: " << reason << std::endl;
  return kExitUsage;
}

// On failure the reason has already been printed, so a caller returns the int as it is and adds no
// message. The signature is not looked at here.
std::variant<line::Job, int> LoadJob(const std::string& path) {
  auto read = line::ReadJob(path);
  if (const auto* error = std::get_if<line::JobError>(&read))
    return Refuse(error->text() + "; nothing was run");
  return std::get<line::Job>(std::move(read));
}

// A job file and the station's trust (empty for none), or the exit status that refuses them.
struct JobAndKey {
  line::Job job;
  line::TrustPolicy trusted;
};
// Trust that cannot be loaded ends the command here. It must not pass for an empty policy, which
// the callers take to mean that no trusted key was given.
std::variant<JobAndKey, int> LoadJobAndKey(const Options& o, const std::string& path) {
  auto loaded = LoadJob(path);
  if (const int* exit = std::get_if<int>(&loaded)) return *exit;
  const auto trusted = line::StationTrust(o.trust);
  if (!trusted) return UsageError(trusted.failure().detail);
  return JobAndKey{std::get<line::Job>(std::move(loaded)), *trusted};
}

// A path as the job in folder jobFolder names it: relative to that folder.
std::string RelativeTo(const std::string& path, const std::string& jobFolder) {
  // The error_code overloads keep a file system error from throwing. When no relative path exists,
  // as between two Windows drives, the path stays as it was given. With image "img/a.hex" and
  // folder "jobs" under the same directory the result is "../img/a.hex", with forward slashes on
  // each system.
  std::error_code ec;
  const fs::path rel = fs::relative(fs::absolute(path, ec), fs::absolute(jobFolder, ec), ec);
  return ec || rel.empty() ? path : rel.generic_string();
}

// Fills a job from the options, renders it, parses the rendered text again and only then puts it
// out. The text that was checked is the very text that is printed or written, so a job that run
// could not read is never produced.
int JobNew(const Options& o) {
  if (o.args.size() < 3 || o.args.size() > 4) return UsageError("job new takes IMAGE [JOB]");
  if (!o.device) return UsageError("job new needs the chip: -d NAME");
  const std::string& image = o.args[2];
  const std::string jobFile = o.args.size() == 4 ? o.args[3] : std::string();
  // A bare file name such as "a.json" has an empty parent path, which is why folder is replaced by
  // "." wherever it is used below.
  const std::string folder = jobFile.empty() ? "." : fs::path(jobFile).parent_path().string();
  const auto bytes = line::ReadWholeFile(image);
  if (!bytes)
    return UsageError("cannot read the image " + image +
                      " (a regular file of at most 64 MB: no image of these chips is larger)");
  line::Job job;
  job.path = jobFile.empty() ? "job.json" : jobFile;
  // The stem drops folder and extension: "lots/lamp.json" names the job "lamp". Without a job file
  // the image's name serves.
  job.name = fs::path(jobFile.empty() ? image : jobFile).stem().string();
  job.version = "1";
  job.chip = *o.device;
  job.imagePath = RelativeTo(image, folder.empty() ? "." : folder);
  // The hash covers the image file's raw bytes, not the decoded chip contents, so saving the same
  // data in another format gives a different hash.
  job.imageSha256 = line::Sha256Hex(*bytes);
  job.erase = o.erase;
  job.signatureCheck = !o.force;
  // Without -l the job records lock mode 0 explicitly, and TakeJob later passes that on as if -l 0
  // had been typed.
  job.lockMode = o.lockMode.value_or(0);
  job.requiresDatabase = o.requireDb;
  if (o.serial) {
    line::SerialRule rule;
    rule.field = *o.serial;
    // Indexed by the numeric value of the serial format, so the order here must follow that
    // enumeration; a format added there needs its name at the same position.
    static const char* kFormats[] = {"le", "be", "ascii", "bcd"};
    rule.format = kFormats[static_cast<int>(o.serial->format)];
    rule.first = o.serialStart;
    rule.step = o.serialStep;
    rule.series = o.series.value_or("main");
    // Left unset without --serial-file; TakeJob then derives a file name from the series.
    if (o.serialFile) rule.file = RelativeTo(*o.serialFile, folder.empty() ? "." : folder);
    job.serial = rule;
  }
  if (o.logPath) job.log = RelativeTo(*o.logPath, folder.empty() ? "." : folder);
  job.quantity = o.quantity;
  if (o.expires) {
    job.expiresText = *o.expires;
    job.expires = 0;  // read back below, as a station reads it
  }
  // What a station would refuse is refused now: the job is checked as run reads it.
  const std::string text = line::JobText(job);
  auto checked = line::ParseJob(text, job.path);
  if (const auto* error = std::get_if<line::JobError>(&checked))
    return Refuse(error->field + ": " + error->message + "; no job was written");
  // Standard output gets the job text and nothing else, so it can be redirected into a file.
  if (jobFile.empty()) {
    std::cout << text;
    return kExitOk;
  }
  if (fs::exists(jobFile)) return UsageError(jobFile + " exists: a job is not overwritten");
  const auto report =
      files::WriteFileAtomically(jobFile, text, platform::CopyOwner, platform::DurableWrites());
  if (report.result != files::WriteResult::Ok) {
    std::cerr << "vantorelle-cli: cannot write " << jobFile << ": " << report.reason << std::endl;
    return kExitFailure;
  }
  // The hash is taken from the parsed copy, since nothing above sets one on the job built by hand.
  std::cerr << "vantorelle-cli: wrote " << jobFile << " (job " << std::get<line::Job>(checked).hash
            << ")" << std::endl;
  return kExitOk;
}

// What job show says of the signature, and whether it holds: against the trusted key when there
// is one (an unsigned job then does not), else against the key the job names.
using line::kNoTrustedKey;

// With a trust policy the policy alone decides. Without one, an unsigned job counts as holding,
// and a signature is checked against the key stored beside it: that shows the content is unchanged
// since that key signed it, not that the key belongs to anyone in particular.
std::pair<std::string, bool> SignatureStatus(const line::Job& job,
                                             const line::TrustPolicy& trusted) {
  if (!trusted.empty()) {
    const std::string problem = line::SignaturesProblem(job, trusted);
    if (!problem.empty()) return {problem, false};
    if (!trusted.singleKey().empty()) return {"signed by the trusted key", true};
    return {"released by " + core::JoinedList(line::HoldingSigners(job, trusted), ", "), true};
  }
  if (job.signatures.empty()) return {"not signed", true};
  std::vector<std::string> keys;
  // One signature that fails is enough to fail the job, even when the others hold.
  for (const auto& s : job.signatures) {
    if (!line::Verify(job.content, s.value, s.key))
      return {"its signature does not match its content", false};
    keys.push_back(s.key);
  }
  return {"signed by " + core::JoinedList(keys, ", "), true};
}

int JobShow(const Options& o) {
  if (o.args.size() != 3) return UsageError("job show takes JOB");
  auto loaded = LoadJobAndKey(o, o.args[2]);
  if (const int* exit = std::get_if<int>(&loaded)) return *exit;
  // These names refer into loaded, which therefore has to live as long as they are used.
  const auto& [job, trusted] = std::get<JobAndKey>(loaded);
  const std::string image = line::JobImage(job).problem;
  const auto [signature, signatureHolds] = SignatureStatus(job, trusted);
  // An empty problem text means the image is in order. The exit status is 0 only when image and
  // signature both hold, so a script can test a job without reading the output.
  const bool good = image.empty() && signatureHolds;
  if (trusted.empty()) std::cerr << "vantorelle-cli: " << kNoTrustedKey << std::endl;
  if (o.json) {
    // The job's own JSON text is parsed back and extended, so the output has the same fields as
    // the job file plus these three.
    Json j = Json::parse(line::JobText(job));
    j["hash"] = job.hash;
    j["image_ok"] = image.empty();
    j["signature_status"] = signature;
    std::cout << JsonText(j) << "\n";
  } else {
    std::cout << line::JobText(job) << "hash: " << job.hash << "\n"
              << "image: " << (image.empty() ? "matches its SHA-256" : image) << "\n"
              << "signature: " << signature << "\n";
  }
  return good ? kExitOk : kExitFailure;
}

// Signs in place: the file is rewritten with the new signature added last. The trust options play
// no part, so a job can be signed before it meets any policy.
int JobSign(const Options& o) {
  if (o.args.size() != 3) return UsageError("job sign takes JOB");
  if (!o.key) return UsageError("job sign needs --key KEY (the .key file that job keygen wrote)");
  auto loaded = LoadJob(o.args[2]);
  if (const int* exit = std::get_if<int>(&loaded)) return *exit;
  line::Job job = std::get<line::Job>(std::move(loaded));
  const std::string secret = line::KeyText(*o.key);
  const auto publicKey = line::PublicKeyOf(secret);
  const auto signature = line::Sign(job.content, secret);
  // A text that is no secret key shows up as a missing public key or a missing signature; both are
  // tested before either is used.
  if (!publicKey || !signature) return UsageError(*o.key + " is no secret key of job keygen");
  // Nobody signs a job whose image is missing or no longer matches: the check comes before the
  // file is touched.
  if (const std::string problem = line::JobImage(job).problem; !problem.empty())
    return Refuse("not signed: " + problem);
  // Another signer's signature stays when it holds over this content: a release by two people
  // is signed by one after the other. Those that no longer hold (the job was changed) go.
  std::vector<line::Job::Signature> kept;
  for (const auto& s : job.signatures) {
    // The signer's own earlier signature is left out as well, since the new one replaces it;
    // signing twice does not pile up entries.
    if (s.key != *publicKey && line::Verify(job.content, s.value, s.key)) kept.push_back(s);
  }
  // Counts only signatures lost because they no longer hold; the signer's own old one is replaced,
  // not lost, and is taken off. With three signatures, one the signer's own, one of another that
  // holds and one that does not, this is 3 - 1 - 1 = 1. The unsigned subtraction cannot go below
  // zero, because the signer's own signature is never among those kept.
  if (const std::size_t dropped = job.signatures.size() - kept.size() -
                                  (std::any_of(job.signatures.begin(), job.signatures.end(),
                                               [&](const auto& s) { return s.key == *publicKey; })
                                       ? 1
                                       : 0);
      dropped > 0) {
    std::cerr << "vantorelle-cli: " << dropped
              << (dropped == 1 ? " signature no longer holds over the job's content; it is"
                               : " signatures no longer hold over the job's content; they are")
              << " dropped" << std::endl;
  }
  kept.push_back(line::Job::Signature{*publicKey, *signature});
  job.signatures = std::move(kept);
  const auto report = files::WriteFileAtomically(job.path, line::JobText(job), platform::CopyOwner,
                                                 platform::DurableWrites());
  if (report.result != files::WriteResult::Ok) {
    std::cerr << "vantorelle-cli: cannot write " << job.path << ": " << report.reason << std::endl;
    return kExitFailure;
  }
  std::cerr << "vantorelle-cli: signed " << job.path << " (job " << job.hash << ") with the key "
            << *publicKey << std::endl;
  return kExitOk;
}

int JobKeygen(const Options& o) {
  if (o.args.size() != 3) return UsageError("job keygen takes NAME (writes NAME.key and NAME.pub)");
  const std::string secretFile = o.args[2] + ".key", publicFile = o.args[2] + ".pub";
  // Both names are tested before a key is made, so an existing public file also stops the command
  // before any secret is written.
  for (const auto& f : {secretFile, publicFile}) {
    if (fs::exists(f)) return UsageError(f + " exists: a key is not overwritten");
  }
  const auto pair = line::GenerateKeyPair();
  if (!pair) return UsageError("no key pair could be made");
  // The secret key is for its owner alone.
  if (!platform::WritePrivateFile(secretFile, pair->secretKey + "\n")) {
    std::cerr << "vantorelle-cli: cannot write " << secretFile << std::endl;
    return kExitFailure;
  }
  const auto report = files::WriteFileAtomically(publicFile, pair->publicKey + "\n", nullptr,
                                                 platform::DurableWrites());
  if (report.result != files::WriteResult::Ok) {
    std::cerr << "vantorelle-cli: cannot write " << publicFile << ": " << report.reason
              << std::endl;
    return kExitFailure;
  }
  // The public key stands alone on standard output for a script to capture; the file names go to
  // standard error.
  std::cout << pair->publicKey << "\n";
  std::cerr << "vantorelle-cli: wrote " << secretFile << " (keep it secret: it signs jobs) and "
            << publicFile << " (give it to the stations: --trust " << publicFile << ")"
            << std::endl;
  return kExitOk;
}

}  // namespace

// Cryptography is tested first because every subcommand hashes, signs or checks something. A bare
// "job" leaves what empty, which matches no subcommand and ends in the usage error.
int RunJobCommand(const Options& o) {
  if (!line::CryptoAvailable())
    return UsageError("job files need SHA-256 and Ed25519, which this build lacks (libsodium)");
  const std::string what = o.args.size() > 1 ? o.args[1] : std::string();
  if (what == "new") return JobNew(o);
  if (what == "show") return JobShow(o);
  if (what == "sign") return JobSign(o);
  if (what == "keygen") return JobKeygen(o);
  return UsageError("job takes new, show, sign or keygen");
}

// Refuses conflicting options, loads the job, checks its release, then its image, and only after
// that overwrites o. An empty result means o now describes a program command and the run may go
// on. Some refusals come after o has been changed (database, operator, lot, noted version), so a
// caller that gets a status must not go on using o. The imageCopy has to outlive the run, since
// o.args names its path.
std::optional<int> TakeJob(Options& o, StandardInputCopy& imageCopy) {
  if (!line::CryptoAvailable())
    return UsageError("job files need SHA-256 and Ed25519, which this build lacks (libsodium)");
  if (o.args.size() != 2) return UsageError("run takes JOB");
  // What the job fixes, no option may change.
  const std::pair<bool, const char*> fixed[] = {{o.device.has_value(), "-d"},
                                                {o.lockMode.has_value(), "-l"},
                                                {o.erase, "-e"},
                                                {o.force, "-F"},
                                                {o.ignoreSize, "-s"},
                                                {o.inputFormat.has_value(), "-i"},
                                                {o.format.has_value(), "-f"},
                                                {o.serial.has_value(), "--serial"},
                                                {o.serialFile.has_value(), "--serial-file"},
                                                {o.serialStart != 1, "--serial-start"},
                                                {o.serialStep != 1, "--serial-step"},
                                                {o.logPath.has_value(), "--log"},
                                                {o.crc, "--crc"},
                                                {o.series.has_value(), "--series"}};
  for (const auto& [given, name] : fixed) {
    if (given)
      return UsageError(std::string(name) + " is fixed by the job: run takes it from there");
  }
  auto loaded = LoadJobAndKey(o, o.args[1]);
  if (const int* exit = std::get_if<int>(&loaded)) return *exit;
  const auto& [job, trusted] = std::get<JobAndKey>(loaded);
  if (trusted.empty()) std::cerr << "vantorelle-cli: " << kNoTrustedKey << std::endl;
  // Expiry is judged by this machine's clock at the moment the run starts.
  if (const std::string problem = line::ReleaseProblem(job, trusted, std::time(nullptr));
      !problem.empty())
    return Refuse(job.path + " is refused: " + problem + "; nothing was run");
  // The image is read once: every chip of the run gets these bytes, the ones whose SHA-256 was
  // checked, whatever becomes of the file meanwhile.
  line::JobImageRead image = line::JobImage(job);
  std::string error;
  // Each step runs only while the problem is still empty, so the first failure is the one
  // reported. The size check reads the stored copy, not the job's file, and so judges the same
  // bytes that will be programmed.
  if (image.problem.empty() && !imageCopy.store(image.bytes, &error))
    image.problem = "cannot keep a copy of it: " + error;
  if (image.problem.empty()) image.problem = line::ImageFitProblem(job, imageCopy.path());
  if (!image.problem.empty())
    return Refuse(job.path + ": image: " + image.problem + "; nothing was run");
  o.device = job.chip;
  o.lockMode = job.lockMode;
  o.erase = job.erase;
  // The job stores whether the signature is checked, the option whether the check is skipped;
  // JobNew inverts it the same way when writing.
  o.force = !job.signatureCheck;
  // A job for the line's database never runs on the serial file beside it, whose numbers the
  // line may have given to good chips already.
  if (job.requiresDatabase && !DatabaseNamed(o))
    return Refuse(job.path +
                  " needs the line's database: run it with --db URL (or VANTORELLE_DB); nothing "
                  "was run");
  // Every record of such a job names who ran it and for which lot.
  const std::pair<bool, const char*> named[] = {
      {job.requiresOperator && core::Trim(o.operatorName.value_or("")).empty(),
       "an operator: run it with --operator NAME"},
      {job.requiresLot && core::Trim(o.lot.value_or("")).empty(), "a lot: run it with --lot LOT"}};
  for (const auto& [missing, what] : named) {
    if (missing) return Refuse(job.path + " needs " + what + "; nothing was run");
  }
  if (job.serial) {
    o.serial = job.serial->field;
    o.serialStart = job.serial->first;
    o.serialStep = job.serial->step;
    o.series = job.serial->series;
    // Without a file of its own the series keeps its next number beside the job: numbers are
    // never handed out twice, from one run to the next.
    // With the line's database the series lives there, not in a file.
    if (!DatabaseNamed(o))
      o.serialFile = job.Resolve(job.serial->file.value_or(job.serial->series + ".next"));
  }
  if (job.log) o.logPath = job.Resolve(*job.log);
  o.jobHash = job.hash;
  o.quantity = job.quantity;
  o.jobName = job.name;
  o.jobVersion = job.version;
  o.jobText = line::JobText(job);
  // Taken from the name of the job's image, since the run reads the copy, whose own name need not
  // tell the format.
  o.inputFormat = files::FormatForExtension(job.Resolve(job.imagePath), true);
  // From here on the command is program, not run, and its input is the copy. The job's path in
  // o.args is gone, which is why messages use job.path.
  o.args = {"program", imageCopy.path()};
  // Last: a job refused for anything else leaves no version noted.
  if (const auto rolledBack = line::NoteJobVersionHere(job, o.dryRun))
    return Refuse(rolledBack->detail);
  return std::nullopt;
}

// The caller must have put the job's path in o.args[1]; this is not tested here. Only the serial
// rule, the hash and the quantity are taken: chip, image, log and the rule's own file stay out of
// the options, since a series in the database needs none of them.
std::optional<int> ReadJobRule(Options& o) {
  auto read = line::ReadJob(o.args[1]);
  if (const auto* error = std::get_if<line::JobError>(&read)) return Refuse(error->text());
  const line::Job& job = std::get<line::Job>(read);
  if (!job.serial) return Refuse(job.path + " has no serial rule");
  o.serial = job.serial->field;
  o.serialStart = job.serial->first;
  o.serialStep = job.serial->step;
  o.series = job.serial->series;
  o.jobHash = job.hash;
  o.quantity = job.quantity;
  return std::nullopt;
}

}  // namespace vantorelle::cli

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "line/serial_field.h"

namespace vantorelle::line {

// Where a job file is wrong: the file, the line, the field (dotted: "serial.size") and what
// is wrong with it, as the user reads it: "line.json:12: serial.size: ...".
struct JobError {
  std::string file;
  int line = 0;
  std::string field;
  std::string message;
  std::string text() const;
};

// How each chip of a job gets its serial number.
struct SerialRule {
  SerialField field;
  std::string format = "le";  // as the job writes it
  std::uint64_t first = 1;
  std::uint64_t step = 1;
  std::string series;
  std::optional<std::string> file;  // the serial file, relative to the job's folder
};

// What an engineer fixes for a production run: the chip, the image by its SHA-256, the
// operations, the serial rule, the log; a name, a version and notes; and, once signed, who
// signed it. The hash covers the job's content (its JSON without the signature, keys sorted,
// no blanks), so two files that differ only in layout are the same job.
struct Job {
  std::string path;  // the job file as named
  std::string name, version, notes;
  std::string chip;
  std::string imagePath;  // relative to the job's folder
  std::string imageSha256;
  bool erase = false;
  bool signatureCheck = true;
  std::int32_t lockMode = 0;
  std::optional<SerialRule> serial;
  // Whether a station runs the job only on the line's database (never on a serial file).
  bool requiresDatabase = false;
  // Whether every chip's record must name its operator and its lot: no chip starts without.
  bool requiresOperator = false, requiresLot = false;
  std::optional<std::string> log;  // relative to the job's folder
  // How many good chips the job allows, over every station of the line (its database) or of
  // its serial file; none: no limit.
  std::optional<std::uint64_t> quantity;
  // When the job stops being run, as the job writes it (RFC 3339 with its zone) and in seconds
  // since 1970; none: it does not expire.
  std::string expiresText;
  std::optional<std::int64_t> expires;
  struct Signature {
    std::string key;    // the signer's public key
    std::string value;  // Ed25519 over the content
  };
  // Who signed the content: one signature, or several (a release by two people).
  std::vector<Signature> signatures;
  std::string content;  // what the hash and the signature cover
  std::string hash;     // SHA-256 of the content

  // A path of the job (the image, the log, the serial file) from the job's folder.
  std::string Resolve(const std::string& relative) const;
};

// Reads and checks a job file: its JSON, every field's type and value, the chip and what the
// chip offers (lock modes, the serial field's place). Nothing else is looked at (the image is
// the caller's).
std::variant<Job, JobError> ReadJob(const std::string& path);
std::variant<Job, JobError> ParseJob(std::string_view text, const std::string& path);

// The job file's text: pretty JSON in a fixed order, with the signature when it has one.
std::string JobText(const Job& job);
// The content of a job (what its hash and signature cover).
std::string JobContent(const Job& job);

}  // namespace vantorelle::line

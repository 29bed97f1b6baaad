/*
 * Reads a production job from JSON into a Job and writes it back as text. ReadJob loads the file,
 * ParseJob checks its layout, parses it and runs the Read functions over one Fields object, which
 * keeps the first problem with its line. The order matters: the chip gives the size the serial
 * field is checked against, and the quantity needs the serial rule. JobJson gives both the compact
 * content that is hashed and the indented text of JobText.
 */
#include "line/job.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/text.h"
#include "line/crypto.h"
#include "line/report_time.h"

namespace vantorelle::line {
namespace {

using Json = nlohmann::ordered_json;
// Both the one format ParseJob accepts and the number JobJson writes.
constexpr int kJobFormat = 1;
// 1048576 bytes; a file of exactly this size is still read.
constexpr std::size_t kMaxJobBytes = 1 << 20;

// The line of a field in the file's text: the first "key": of each part of the dotted name,
// each after the one before; the line of the deepest part found (1 when none is).
int LineOf(std::string_view text, std::string_view dotted) {
  std::size_t at = 0, found = std::string_view::npos;
  for (const std::string_view part : core::Split(dotted, '.')) {
    std::string key(1, '"');  // appended, not concatenated: GCC 12 at -O3 warns on "\"" + part
    key.append(part).push_back('"');
    std::size_t p = at;
    for (;;) {
      p = text.find(key, p);
      if (p == std::string_view::npos) break;
      std::size_t q = p + key.size();
      while (q < text.size() &&
             (text[q] == ' ' || text[q] == '\t' || text[q] == '\r' || text[q] == '\n'))
        ++q;
      if (q < text.size() && text[q] == ':') break;
      p += key.size();
    }
    if (p == std::string_view::npos) break;
    // The next part is searched from here on, so serial.size finds a "size" that stands after
    // "serial".
    found = at = p;
  }
  if (found == std::string_view::npos) return 1;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + found, '\n'));
}

// Reads the fields of the job's JSON; the first problem wins and is kept.
class Fields {
 public:
  // Keeps references to the root and the file name and a view of the text, so all three must
  // outlive this object.
  Fields(const Json& root, std::string_view text, const std::string& file)
      : root_(root), text_(text), file_(file) {}

  const std::optional<JobError>& error() const { return error_; }
  // Later problems are dropped, so readers may go on after a failure. They return defaults then,
  // and ParseJob looks at error() before it hands out a job.
  void Fail(std::string_view field, std::string message) {
    if (!error_)
      error_ = JobError{file_, LineOf(text_, field), std::string(field), std::move(message)};
  }
  // The value at a dotted name, or null when it is missing.
  const Json* Find(std::string_view dotted) const {
    // Steps through objects only: a part that meets an array or a plain value gives null, as a
    // missing field does.
    const Json* at = &root_;
    for (const std::string_view part : core::Split(dotted, '.')) {
      if (!at->is_object()) return nullptr;
      const auto it = at->find(std::string(part));
      if (it == at->end()) return nullptr;
      at = &*it;
    }
    return at;
  }
  std::optional<std::string> Text(std::string_view field, bool required) {
    const Json* v = Find(field);
    if (v == nullptr) {
      if (required) Fail(field, "missing");
      return std::nullopt;
    }
    if (!v->is_string()) {
      Fail(field, "must be text in double quotes");
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  std::optional<std::uint64_t> Number(std::string_view field, bool required) {
    const Json* v = Find(field);
    if (v == nullptr) {
      if (required) Fail(field, "missing");
      return std::nullopt;
    }
    // The parser stores 5 as unsigned and -5 as signed, and 5.0 as a float, so the last two are
    // refused. The signed branch lets through a value of 0 or more held as a signed integer.
    if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
      Fail(field, "must be a whole number, 0 or more");
      return std::nullopt;
    }
    return v->get<std::uint64_t>();
  }
  std::optional<bool> Flag(std::string_view field) {
    const Json* v = Find(field);
    if (v == nullptr) return std::nullopt;
    if (!v->is_boolean()) {
      Fail(field, "must be true or false");
      return std::nullopt;
    }
    return v->get<bool>();
  }
  // An object's members must be among the names given: a misspelt field is not passed over.
  void OnlyKnown(std::string_view object, std::initializer_list<std::string_view> names) {
    // An empty name means the root. An object that is missing passes; whether it is required is
    // for the readers of its fields to say.
    const Json* v = object.empty() ? &root_ : Find(object);
    if (v == nullptr) return;
    if (!v->is_object()) {
      Fail(object.empty() ? "job" : object, "must be an object { ... }");
      return;
    }
    for (const auto& [key, value] : v->items()) {
      bool known = false;
      for (const std::string_view n : names) known = known || key == n;
      if (!known) Fail(object.empty() ? key : std::string(object) + "." + key, "unknown field");
    }
  }

 private:
  const Json& root_;
  std::string_view text_;
  const std::string& file_;
  std::optional<JobError> error_;
};

// The serial rule's fields, checked against the chip.
void ReadSerial(Fields& f, Job& job, std::uint32_t chipSize) {
  if (f.Find("serial") == nullptr) return;
  f.OnlyKnown("serial", {"address", "size", "format", "first", "step", "series", "file"});
  SerialRule rule;
  std::string address;
  // The address may be a JSON number or text. A number becomes decimal text, so both forms go
  // through ParseSerialField below.
  if (const Json* a = f.Find("serial.address"); a != nullptr && a->is_number_unsigned()) {
    address = std::to_string(a->get<std::uint64_t>());
  } else if (const auto text = f.Text("serial.address", true)) {
    address = *text;
  }
  const auto size = f.Number("serial.size", true);
  rule.format = core::Lower(f.Text("serial.format", false).value_or("le"));
  if (f.error()) return;
  const auto field =
      ParseSerialField(address + "," + std::to_string(size.value_or(0)) + "," + rule.format);
  if (!field) {
    // The rule failed as a whole, so its parts are tried one by one to name the culprit: the
    // address with size 1, then the format with address 0 and size 1. When both parse, the size is
    // to blame.
    if (!ParseSerialField(address + ",1")) {
      f.Fail("serial.address", "must be an address: hex with 0x, or decimal");
    } else if (!ParseSerialField("0,1," + rule.format)) {
      f.Fail("serial.format", "must be le, be, ascii or bcd");
    } else {
      f.Fail("serial.size", rule.format == "ascii" ? "1..20 bytes for ascii" : "1..8 bytes");
    }
    return;
  }
  rule.field = *field;
  // The end is added up in 64 bits and may equal the chip's size, as in NumberChip: 2 bytes at
  // 4094 fit a chip of 4096.
  if (std::uint64_t{field->address} + field->size > chipSize) {
    f.Fail("serial.address", FieldOutsideText(*field, job.chip, chipSize));
    return;
  }
  // Numbering starts at 1 and goes up by 1 unless the job says otherwise.
  rule.first = f.Number("serial.first", false).value_or(1);
  rule.step = f.Number("serial.step", false).value_or(1);
  if (rule.step == 0) f.Fail("serial.step", "must be 1 or more");
  if (!SerialFits(rule.first, *field)) f.Fail("serial.first", DoesNotFitText(rule.first, *field));
  rule.series = f.Text("serial.series", true).value_or("");
  if (!f.error() && rule.series.empty()) f.Fail("serial.series", "must name the series");
  rule.file = f.Text("serial.file", false);
  job.serial = rule;
}

// The chip, the operations and what the chip offers.
void ReadChipAndOperations(Fields& f, Job& job, std::uint32_t* chipSize) {
  // An early return leaves the size at 0, but with an error set, and ParseJob then skips
  // ReadSerial.
  job.chip = f.Text("chip", true).value_or("");
  if (f.error()) return;
  const auto chip = core::FindChip(job.chip);
  if (!chip || !chip->enabled) {
    std::string names;
    for (const auto& row : core::Mcs51Chips()) {
      if (row.enabled) names.append(1, ' ').append(row.caption);
    }
    f.Fail("chip", "\"" + job.chip + "\" is no chip of the device menu; the chips are:" + names);
    return;
  }
  // The catalogue's own spelling replaces the one in the file, so the hashed content does not
  // depend on how the job wrote the name.
  job.chip = std::string(chip->caption);
  *chipSize = chip->bufferSize;
  f.OnlyKnown("operations", {"erase", "lock", "signature_check"});
  job.erase = f.Flag("operations.erase").value_or(false);
  // Left out, the signature check is on, while erase is off and the lock mode 0.
  job.signatureCheck = f.Flag("operations.signature_check").value_or(true);
  const auto lock = f.Number("operations.lock", false).value_or(0);
  // Compared in 64 bits before it is narrowed: 4294967296 would otherwise turn into lock mode 0.
  if (lock > static_cast<std::uint64_t>(chip->highestLockMode)) {
    f.Fail("operations.lock",
           core::Format("the %s offers lock modes 0..%d", job.chip.c_str(), chip->highestLockMode));
  }
  job.lockMode = static_cast<std::int32_t>(lock);
}

// An exception's text without the library's "[json.exception.parse_error.101] " id.
// How deep a job's values may nest: a job is three levels deep; far deeper input would only
// exhaust the stack of whatever walks it.
constexpr std::size_t kMaxJobDepth = 32;

// What nlohmann's parser lets pass and a reader of the file could be misled by: values nested
// past kMaxJobDepth, a key twice in one object (the last would win, unseen), and anything after
// the object (a NUL too). Looked at before the text is parsed; nothing, or the first such fault
// with its line. The text is walked as JSON's grammar has it only as far as strings and
// brackets go: whatever else is wrong, the parser says.
std::optional<JobError> LayoutProblem(std::string_view text, const std::string& path) {
  // One open bracket. The keys are kept per object, so the same key may stand in two different
  // objects; expectKey tells a key from a string value.
  struct Level {
    bool object;
    bool expectKey;
    std::vector<std::string> keys;
  };
  std::vector<Level> levels;
  int line = 1;
  bool ended = false;  // the top-level value is closed
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (c == '\0' && !ended) return JobError{path, line, "", "a NUL byte, which no job holds"};
    if (ended) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      return JobError{path, line, "",
                      "something follows the job's closing }: a job is one "
                      "JSON object and nothing else"};
    }
    if (c == '"') {
      const std::size_t start = i;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // The character after a backslash is stepped over, so an escaped quote does not end the
        // string.
        if (text[i] == '\\') ++i;
        if (i < text.size() && text[i] == '\0')
          return JobError{path, line, "", "a NUL byte, which no job holds"};
        if (i < text.size() && text[i] == '\n') ++line;
      }
      // Strings in arrays and values of members are skipped; brackets and commas inside them were
      // passed by the loop above and do not count.
      if (levels.empty() || !levels.back().object || !levels.back().expectKey) continue;
      // The key as the parser will read it: escapes decoded, so "lo\u0063k" is "lock".
      const Json decoded = Json::parse(text.substr(start, i + 1 - start), nullptr, false);
      const std::string key = decoded.is_string() ? decoded.get<std::string>() : std::string();
      auto& keys = levels.back().keys;
      if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return JobError{path, line, key,
                        "stands twice in one object: which one counts would "
                        "not show"};
      keys.push_back(key);
      levels.back().expectKey = false;
    } else if (c == '{' || c == '[') {
      // With 32 levels open, the next bracket is refused. This runs before Json::parse builds any
      // nested value.
      if (levels.size() == kMaxJobDepth)
        return JobError{path, line, "",
                        "values nested more than " + std::to_string(kMaxJobDepth) + " deep"};
      levels.push_back({c == '{', c == '{', {}});
    } else if (c == '}' || c == ']') {
      if (levels.empty()) continue;  // the parser names it
      // Closes the innermost level without comparing the kind of bracket; a ] that closes a { is
      // left to the parser.
      levels.pop_back();
      ended = levels.empty();
    } else if (c == ',' && !levels.empty() && levels.back().object) {
      // After a comma in an object the next string is a key again; in an array it stays a value.
      levels.back().expectKey = true;
    }
  }
  return std::nullopt;
}

// The quantity and the expiry.
void ReadLimits(Fields& f, Job& job) {
  job.quantity = f.Number("quantity", false);
  if (job.quantity && *job.quantity == 0) f.Fail("quantity", "must be 1 or more");
  // Relies on ReadSerial having run: before it, job.serial is empty for every job.
  if (job.quantity && !job.serial)
    f.Fail("quantity",
           "is counted with the job's serial numbers: the job needs a serial rule (serial)");
  const auto expires = f.Text("expires", false);
  if (!expires || f.error()) return;
  // A time with its zone: a station in another zone must read the same moment.
  const std::string_view t = *expires;
  // Position 16 lies just after the minutes, so the dashes of the date are not taken for a zone.
  // 2027-03-31T18:00:00 has neither a Z nor a sign from there on and is refused.
  const bool zoned = t.size() > 16 && (t.back() == 'Z' || t.find_first_of("+-", 16) != t.npos);
  job.expires = zoned ? ReportTime(t, false) : std::nullopt;
  if (!job.expires) {
    f.Fail("expires",
           "must be a time with its zone, as 2027-03-31T18:00:00Z or "
           "2027-03-31T20:00:00+02:00");
    return;
  }
  // Kept as written, since JobJson puts this text, not the moment, into the hashed content.
  job.expiresText = *expires;
}

// The signatures: "signature" for one, "signatures" for several; not both.
void ReadSignatures(Fields& f, Job& job) {
  // Only the shape of a signature is looked at here; nothing in ParseJob verifies one.
  const auto one = [&f](const std::string& at) {
    f.OnlyKnown(at, {"key", "ed25519"});
    return Job::Signature{f.Text(at + ".key", true).value_or(""),
                          f.Text(at + ".ed25519", true).value_or("")};
  };
  if (f.Find("signature") != nullptr) {
    if (f.Find("signatures") != nullptr)
      f.Fail("signatures", "a job has \"signature\" or \"signatures\", not both");
    job.signatures.push_back(one("signature"));
    return;
  }
  const Json* list = f.Find("signatures");
  if (list == nullptr) return;
  if (!list->is_array() || list->empty() || list->size() > 16) {
    f.Fail("signatures", "must be a list [ ... ] of 1 to 16 signatures");
    return;
  }
  for (std::size_t i = 0; i < list->size() && !f.error(); ++i) {
    const Json& s = (*list)[i];
    const std::string at = "signatures[" + std::to_string(i) + "]";
    // Find cannot step into an array, so the entries are checked by hand. The contains tests must
    // come first: operator[] on a const object requires the key to exist. A size of exactly 2
    // rules out further fields.
    if (!s.is_object() || !s.contains("key") || !s.contains("ed25519") || s.size() != 2 ||
        !s["key"].is_string() || !s["ed25519"].is_string()) {
      f.Fail(at, "must be { \"key\": ..., \"ed25519\": ... }");
      return;
    }
    job.signatures.push_back({s["key"].get<std::string>(), s["ed25519"].get<std::string>()});
  }
}

// Cuts after the first "] ", so the user reads only the parser's message; a text without that mark
// is returned whole.
std::string WithoutId(const std::string& what) {
  const auto end = what.find("] ");
  return end == std::string::npos ? what : what.substr(end + 2);
}

// Capital digits fail here; ParseJob lowers the text first, so a job may use either.
bool IsSha256(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// Gives "a.json:3: chip: missing", or "a.json:0: no such job file" when the problem belongs to no
// line and no field.
std::string JobError::text() const {
  return file + ":" + std::to_string(line) + ": " + (field.empty() ? "" : field + ": ") + message;
}

// Relative paths count from the job file's folder, not the working directory: in jobs/a.json,
// ../img/x.hex becomes img/x.hex. An absolute path is returned unchanged.
std::string Job::Resolve(const std::string& relative) const {
  namespace fs = std::filesystem;
  const fs::path p(relative);
  if (p.is_absolute()) return relative;
  return (fs::path(path).parent_path() / p).lexically_normal().string();
}

std::variant<Job, JobError> ReadJob(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return JobError{path, 0, "", "no such job file"};
  if (fs::file_size(path, ec) > kMaxJobBytes) return JobError{path, 0, "", "too large for a job"};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Catches a file that could not be opened. An empty file passes and is turned down by the
  // parser.
  if (!in && !in.eof()) return JobError{path, 0, "", "cannot be read"};
  return ParseJob(text.str(), path);
}

std::variant<Job, JobError> ParseJob(std::string_view text, const std::string& path) {
  // Has to look at the raw text, because a parsed object no longer shows that a key stood in it
  // twice.
  if (auto problem = LayoutProblem(text, path)) return *problem;
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    const std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    return JobError{path, line, "", "not JSON: " + WithoutId(e.what())};
  } catch (const Json::exception& e) {  // a number too large for any type, and the like
    return JobError{path, 1, "", "not JSON: " + WithoutId(e.what())};
  }
  Fields f(root, text, path);
  if (!root.is_object()) return JobError{path, 1, "", "a job is one JSON object { ... }"};
  // New fields must be added to this list as well as read below, or jobs that use them are refused
  // as unknown.
  f.OnlyKnown(
      "", {"vantorelle_job", "name", "version", "notes", "chip", "image", "operations", "serial",
           "database", "operator", "lot", "log", "quantity", "expires", "signature", "signatures"});
  if (const auto format = f.Number("vantorelle_job", true); format && *format != kJobFormat)
    f.Fail("vantorelle_job", "this program reads job files of format 1");
  Job job;
  job.path = path;
  job.name = f.Text("name", true).value_or("");
  job.version = f.Text("version", true).value_or("");
  job.notes = f.Text("notes", false).value_or("");
  std::uint32_t chipSize = 0;
  if (!f.error()) ReadChipAndOperations(f, job, &chipSize);
  f.OnlyKnown("image", {"path", "sha256"});
  job.imagePath = f.Text("image.path", true).value_or("");
  // Lowered before the test and before it is stored, so the case of the digits does not change the
  // job's hash.
  job.imageSha256 = core::Lower(f.Text("image.sha256", true).value_or(""));
  if (!f.error() && !IsSha256(job.imageSha256))
    f.Fail("image.sha256", "must be the image's SHA-256: 64 hex digits");
  if (!f.error()) ReadSerial(f, job, chipSize);
  if (const auto database = f.Text("database", false)) {
    if (*database != "required") f.Fail("database", "must be \"required\" (or left out)");
    job.requiresDatabase = true;
  }
  // Each name is paired with the flag it sets. Text other than "required" is an error, not a quiet
  // no.
  for (auto [name, flag] :
       {std::pair{"operator", &job.requiresOperator}, std::pair{"lot", &job.requiresLot}}) {
    if (const auto value = f.Text(name, false)) {
      if (*value != "required") f.Fail(name, "must be \"required\" (or left out)");
      *flag = true;
    }
  }
  job.log = f.Text("log", false);
  if (!f.error()) ReadLimits(f, job);
  if (!f.error()) ReadSignatures(f, job);
  if (f.error()) return *f.error();
  // The hash covers the content rebuilt from the fields, not the file's bytes, so spacing and the
  // order of fields in the file do not change it. The signatures stay outside it, so adding one
  // leaves the hash as it was.
  job.content = JobContent(job);
  job.hash = Sha256Hex(job.content);
  return job;
}

namespace {

// The ordered JSON type keeps members in the order they are set here. That order is part of the
// hashed text, so moving a line or writing a new field unconditionally would change the hash of
// existing jobs. Defaults are written out: a job that leaves out lock has the same content as one
// that says 0.
Json JobJson(const Job& job) {
  Json j = Json::object();
  j["vantorelle_job"] = kJobFormat;
  j["name"] = job.name;
  j["version"] = job.version;
  j["notes"] = job.notes;
  j["chip"] = job.chip;
  j["image"] = {{"path", job.imagePath}, {"sha256", job.imageSha256}};
  j["operations"] = {
      {"erase", job.erase}, {"lock", job.lockMode}, {"signature_check", job.signatureCheck}};
  if (job.serial) {
    const SerialRule& s = *job.serial;
    // Written in one form however the file gave it: address 16 becomes "0x10".
    Json serial = {{"address", core::Format("0x%X", s.field.address)},
                   {"size", s.field.size},
                   {"format", s.format},
                   {"first", s.first},
                   {"step", s.step},
                   {"series", s.series}};
    if (s.file) serial["file"] = *s.file;
    j["serial"] = std::move(serial);
  }
  // Written only when set: a job of an earlier version keeps its hash and its signature.
  if (job.requiresDatabase) j["database"] = "required";
  if (job.requiresOperator) j["operator"] = "required";
  if (job.requiresLot) j["lot"] = "required";
  if (job.log) j["log"] = *job.log;
  if (job.quantity) j["quantity"] = *job.quantity;
  if (job.expires) j["expires"] = job.expiresText;
  return j;
}

}  // namespace

std::string JobContent(const Job& job) {
  // Compact, on one line. Bytes that are not valid UTF-8 become the replacement character, where
  // the default handler would throw.
  return JobJson(job).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JobText(const Job& job) {
  Json j = JobJson(job);
  const auto signature = [](const Job::Signature& s) {
    return Json{{"key", s.key}, {"ed25519", s.value}};
  };
  // One signature goes under "signature" and several under "signatures", never both, since
  // ReadSignatures refuses a job that has the two. With none, neither field is written.
  if (job.signatures.size() == 1) j["signature"] = signature(job.signatures.front());
  if (job.signatures.size() > 1) {
    Json list = Json::array();
    for (const auto& s : job.signatures) list.push_back(signature(s));
    j["signatures"] = std::move(list);
  }
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vantorelle::line

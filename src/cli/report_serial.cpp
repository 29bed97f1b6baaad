/*
 * Collects the rows that name one chip's serial number, from the line's database and from log
 * files, and prints them as one JSON object. ReportSerial runs FromDatabase first when a database
 * is named, then FromLog for each log argument, and both append to one shared records array. For
 * either source JobJson describes the row's job, and RecordJson joins it with the row and its
 * proof, the row's place in its log. A source that cannot be read ends the command before any JSON
 * is printed.
 */
#include "cli/report_serial.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/board.h"
#include "cli/line_station.h"
#include "line/crypto.h"
#include "line/job.h"
#include "line/job_release.h"
#include "line/line_database.h"
#include "line/production_log.h"

namespace vantorelle::cli {
namespace {

// The job a row names, from the text a station kept of it; its signatures checked again, and
// named by the trust given (--trust), when one is.
Json JobJson(const std::string& hash, const std::optional<std::string>& text,
             const std::string& source, const line::TrustPolicy& trust) {
  Json j = {{"hash", hash}};
  // A job whose text was not kept and a kept text that does not parse both give known = false;
  // only the second adds problem, which tells them apart.
  if (!text) {
    j["known"] = false;
    return j;
  }
  const auto read = line::ParseJob(*text, source);
  if (const auto* error = std::get_if<line::JobError>(&read)) {
    j["known"] = false;
    j["problem"] = error->text();
    return j;
  }
  const line::Job& job = std::get<line::Job>(read);
  j["known"] = true;
  j["matches"] = job.hash == hash;  // the kept text is the job the row names
  j["name"] = job.name;
  j["version"] = job.version;
  j["image_sha256"] = job.imageSha256;
  if (job.quantity) j["quantity"] = *job.quantity;
  if (job.expires) j["expires"] = job.expiresText;
  Json signers = Json::array();
  for (const auto& s : job.signatures) {
    Json signer = {{"key", s.key}, {"holds", line::Verify(job.content, s.value, s.key)}};
    for (const auto& t : trust.signers) {
      if (t.key == s.key && !t.name.empty()) signer["name"] = t.name, signer["roles"] = t.roles;
    }
    signers.push_back(std::move(signer));
  }
  j["signers"] = std::move(signers);
  // An empty text from SignaturesProblem counts as released; any other text is shown as the
  // reason. With an empty policy the field is left out, which means not judged rather than
  // refused.
  if (!trust.empty()) {
    const std::string problem = line::SignaturesProblem(job, trust);
    j["released"] = problem.empty() ? Json("by the trust given") : Json(problem);
  }
  j["signature_check"] = job.signatureCheck;
  return j;
}

// What the chip passed, as its row and its job say.
Json ChecksJson(const line::LogEntry& e, const Json& job) {
  // The check counts as turned off only when the job is known and its signature_check is false. An
  // unknown job carries no such field, so the row decides: an empty signature gives "not read".
  const bool checked = !job.value("known", false) || job.value("signature_check", true);
  Json checks;
  checks["chip_signature"] = !checked ? std::string("not checked: the job turns the check off")
                             : e.signature.empty() ? std::string("not read")
                                                   : "read " + e.signature + ", the job's chip";
  checks["verify"] = e.result == "ok" ? std::string("passed: the chip reads back as the image")
                                      : "not passed: " + e.result + ", " + e.cause;
  return checks;
}

Json RecordJson(const line::LogEntry& e, Json job, Json proof) {
  Json r;
  r["result"] = e.result;
  r["cause"] = e.cause;
  r["time"] = e.time;
  r["station"] = e.station;
  r["operator"] = e.operatorName;
  r["lot"] = e.lot;
  r["port"] = e.port;
  r["chip"] = e.chip;
  r["chip_signature"] = e.signature;
  r["image_checksum"] = e.imageChecksum;
  r["seconds"] = e.seconds;
  r["program"] = e.program;
  r["firmware"] = e.firmware;
  // ChecksJson reads job, so it has to run before the next line moves job away.
  r["checks"] = ChecksJson(e, job);
  r["job"] = std::move(job);
  r["proof"] = std::move(proof);
  return r;
}

// Fills an entry from a log row's columns by name. A column the row lacks gives an empty text, and
// seconds then becomes 0, since strtod finds no number there. The device column fills chip.
line::LogEntry EntryOf(const std::map<std::string, std::string>& f) {
  const auto at = [&f](const char* name) {
    const auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
  };
  line::LogEntry e;
  e.time = at("time"), e.port = at("port"), e.chip = at("device");
  e.signature = at("signature"), e.imageChecksum = at("image checksum");
  e.result = at("result"), e.cause = at("cause"), e.station = at("station");
  e.operatorName = at("operator"), e.lot = at("lot"), e.job = at("job");
  e.program = at("program"), e.firmware = at("firmware");
  e.seconds = std::strtod(at("seconds").c_str(), nullptr);
  return e;
}

bool FromLog(const std::string& path, std::uint64_t serial, const line::TrustPolicy& trust,
             Json& records) {
  const auto rows = line::LogRowsOfSerial(path, serial);
  const auto chains = line::CheckLogChains(path);
  // Both reads must succeed before any record is added, so a failure leaves records as it was.
  if (!rows || !chains) {
    std::cerr << "vantorelle-cli: " << (!rows ? rows.failure() : chains.failure()).detail
              << std::endl;
    return false;
  }
  const auto jobs = line::ReadKeptJobs(path);
  for (const auto& row : *rows) {
    const line::LogEntry e = EntryOf(row.fields);
    const auto kept = jobs.find(e.job);
    const Json job =
        JobJson(e.job, kept == jobs.end() ? std::nullopt : std::optional<std::string>(kept->second),
                line::JobsFileOf(path), trust);
    Json proof = {{"log", path}, {"line", row.line}, {"row_sha256", row.sha256}};
    const auto chain = row.fields.find("chain");
    if (chain != row.fields.end()) proof["chain"] = chain->second;
    // This is the result for the log as a whole, the same in each of its records, so a row can
    // show "broken" though the break lies at another row.
    proof["log_chain"] = !chains->chained ? std::string("none: an earlier version's log")
                         : chains->broken ? "broken: " + *chains->broken
                                          : std::string("holds");
    records.push_back(RecordJson(e, job, std::move(proof)));
  }
  return true;
}

// Unlike FromLog, this can fail midway, when a job's text cannot be read, with earlier records
// already added. The caller must then drop records, as ReportSerial does by returning.
bool FromDatabase(const std::string& conninfo, std::uint64_t serial, const line::TrustPolicy& trust,
                  Json& records) {
  line::LineDatabase db;
  const auto unread = [](const core::Failure& failure) {
    std::cerr << "vantorelle-cli: cannot read the line's database: " << failure.detail << std::endl;
    return false;
  };
  if (auto failure = db.connect(conninfo)) return unread(*failure);
  const auto rows = db.rowsOfSerial(serial);
  if (!rows) return unread(rows.failure());
  // The chain check takes chainRows, not just this serial's rows. The same list later supplies, by
  // id, the text that row_sha256 is computed over.
  const auto all = db.chainRows();
  if (!all) return unread(all.failure());
  const line::ChainCheck check = line::CheckDatabaseChains(*all);
  for (const auto& [id, e] : *rows) {
    const auto text = db.jobText(e.job);
    if (!text) return unread(text.failure());
    Json proof = {{"log", "the line's database"}, {"row", id}};
    for (const auto& c : *all) {
      if (c.id != id) continue;
      proof["row_sha256"] = line::Sha256Hex(c.text);
      if (c.chain) proof["chain"] = *c.chain;
    }
    proof["log_chain"] = check.broken ? "broken: " + *check.broken : std::string("holds");
    records.push_back(
        RecordJson(e, JobJson(e.job, *text, "the line's job " + e.job, trust), std::move(proof)));
  }
  return true;
}

}  // namespace

int ReportSerial(const Options& o) {
  const std::uint64_t serial = *o.chipSerial;
  const auto conninfo = DatabaseNamed(o);
  // Logs start at args[1], so fewer than two arguments means that no log was named.
  if (o.args.size() < 2 && !conninfo)
    return UsageError("report --serial N takes one log or more, or --db");
  if (const auto exit = RefusePassword(o)) return *exit;
  line::TrustPolicy trust;
  if (o.trust) {
    auto given = line::StationTrust(o.trust);
    if (!given) return UsageError(given.failure().detail);
    trust = std::move(*given);
  }
  Json records = Json::array();
  if (conninfo && !FromDatabase(*conninfo, serial, trust, records)) return kExitFailure;
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    if (!FromLog(o.args[i], serial, trust, records)) return kExitFailure;
  }
  std::size_t good = 0;
  for (const auto& r : records) good += r["result"] == "ok" ? 1 : 0;
  const Json out = {{"serial", serial}, {"good", good}, {"records", records}};
  // Printed before the outcome is judged, so the records reach standard output even when two good
  // ones make the exit status a failure. With replace, bytes that are not valid UTF-8 come out as
  // U+FFFD; the default handler would throw on them.
  std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  if (records.empty()) {
    std::cerr << "vantorelle-cli: no chip with the serial number " << serial << " is logged"
              << std::endl;
    return kExitFailure;
  }
  // A number on two good chips is what the line promises never happens.
  if (good > 1) {
    std::cerr << "vantorelle-cli: the serial number " << serial << " is on " << good
              << " good chips" << std::endl;
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace vantorelle::cli

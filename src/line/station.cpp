/*
 * Ties one station's run to the line's database, with a journal file as the fallback for writes
 * the database does not take. start must succeed before anything else: it claims the station's
 * run, replays the journal, voids leftover reservations, checks job and series, and only then
 * builds the serial source. During the run, settled numbers and log rows go to the database first
 * and to the journal only when that fails. Both kinds of entry share one file, one JSON object per
 * line, told apart by a "settle" or "log" key. replay reads those same keys, so writer and reader
 * have to change together.
 */
#include "line/station.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "line/job_release.h"
#include "line/production_log.h"
#include "platform/append_file.h"
#include "platform/file_sync.h"
#include "platform/process_identity.h"
#include "platform/state_folder.h"

namespace vantorelle::line {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Indent -1 keeps the value on one line, and JSON escapes line feeds inside strings, so an entry
// can't break replay's line-by-line reading. The replace handler substitutes invalid UTF-8, say in
// an operator's name, where the default would throw.
std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The serial numbers of a line's series, from the database.
class DatabaseSerials : public SerialSource {
 public:
  // The database is held by reference and has to outlive this object; in Station, db_ is declared
  // before serials_ and is therefore destroyed after it.
  DatabaseSerials(LineDatabase& db, std::string series, std::string job,
                  std::optional<std::uint64_t> quantity,
                  std::function<std::optional<core::Failure>(const std::string&)> journal)
      : db_(db),
        series_(std::move(series)),
        job_(std::move(job)),
        quantity_(quantity),
        journal_(std::move(journal)) {}
  std::uint64_t peek() override { return 0; }  // a dry run does not reach the database
  core::Expected<std::uint64_t> take(const std::string& board) override {
    return db_.reserve(series_, board, job_, quantity_);
  }
  // Tries the database, then the journal; error gathers the reason of each step that failed, so a
  // Journalled result carries one reason and a Lost one carries two.
  Settling settle(std::uint64_t number, bool good, bool reachedField) override {
    // good decides first, whatever reachedField says: good gives "used", a failure with
    // reachedField true gives "void", and one with it false gives "failed".
    const char* state = good ? "used" : reachedField ? "void" : "failed";
    Settling s;
    const auto failure = db_.settle(series_, number, state);
    if (!failure) return s;
    s.error = failure->detail;
    // The entry names its series because replay runs before the new run's series is looked at, and
    // that run may use another one.
    const Json entry = {{"settle", {{"series", series_}, {"value", number}, {"state", state}}}};
    s.settled = Settled::Journalled;
    const auto journalFailure = journal_(JsonText(entry));
    if (!journalFailure) return s;
    s.error += "; " + journalFailure->detail;
    s.settled = Settled::Lost;
    return s;
  }
  // No list of numbers is kept here, so there is nothing to write back and none to report as
  // unused.
  Finished finish() override { return {}; }

 private:
  LineDatabase& db_;
  std::string series_, job_;
  std::optional<std::uint64_t> quantity_;
  std::function<std::optional<core::Failure>(const std::string&)> journal_;
};

// The journal's name of an earlier version, which gave "line-1" and "line_1" one file.
std::string LegacyJournalPath(const std::string& station) {
  std::string safe;
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes of 0x80 and above.
  for (const char c : station) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return (platform::StateFolder() / ("journal-" + safe + ".jsonl")).string();
}

// Compares the same three properties that SeriesRuleText prints, so a refused field shows its
// difference in the message.
bool SameField(const SerialField& a, const SerialField& b) {
  return a.address == b.address && a.size == b.size && a.format == b.format;
}

// The keys must match those EntryOf reads, or a replayed row loses the field. A missing serial is
// written as null, which keeps it distinct from serial 0.
Json EntryJson(const LogEntry& e) {
  return {{"attempt", e.attempt},
          {"time", e.time},
          {"station", e.station},
          {"operator", e.operatorName},
          {"lot", e.lot},
          {"job", e.job},
          {"port", e.port},
          {"chip", e.chip},
          {"signature", e.signature},
          {"image_checksum", e.imageChecksum},
          {"serial", e.serial ? Json(*e.serial) : Json(nullptr)},
          {"result", e.result},
          {"cause", e.cause},
          {"seconds", e.seconds},
          {"program", e.program},
          {"firmware", e.firmware}};
}

// The inverse of EntryJson. An absent key gives an empty text or 0.0 instead of failing the
// replay.
LogEntry EntryOf(const Json& j) {
  LogEntry e;
  e.attempt = j.value("attempt", "");
  e.time = j.value("time", "");
  e.station = j.value("station", "");
  e.operatorName = j.value("operator", "");
  e.lot = j.value("lot", "");
  e.job = j.value("job", "");
  e.port = j.value("port", "");
  e.chip = j.value("chip", "");
  e.signature = j.value("signature", "");
  e.imageChecksum = j.value("image_checksum", "");
  // null, the form of a row without a number, fails this test and leaves serial empty.
  if (j.contains("serial") && j["serial"].is_number_unsigned())
    e.serial = j["serial"].get<std::uint64_t>();
  e.result = j.value("result", "");
  e.cause = j.value("cause", "");
  e.seconds = j.value("seconds", 0.0);
  e.program = j.value("program", "");
  e.firmware = j.value("firmware", "");
  return e;
}

}  // namespace

std::string SeriesRuleText(const SerialField& f, std::uint64_t first, std::uint64_t step,
                           std::uint64_t last) {
  // The text puts last before step, unlike the parameters: first 1000, step 5, last 2000 reads
  // "numbers 1000 to 2000 by 5".
  return core::Format("field 0x%X,%u,%s, numbers %llu to %llu by %llu", f.address, f.size,
                      SerialFormatName(f.format), static_cast<unsigned long long>(first),
                      static_cast<unsigned long long>(last), static_cast<unsigned long long>(step));
}

std::string JournalPath(const std::string& station) {
  // Letters, digits and '-' stand for themselves; every other byte is %XX: one file per name.
  std::string safe;
  for (const char c : station) {
    const auto u = static_cast<unsigned char>(c);
    // "line_1" becomes "line%5F1", while "line-1" stays as it is. A '%' in the name becomes "%25",
    // so no name can imitate another's escape.
    safe += std::isalnum(u) || c == '-' ? std::string(1, c) : core::Format("%%%02X", u);
  }
  return (platform::StateFolder() / ("journal-" + safe + ".jsonl")).string();
}

core::Expected<std::uint64_t> Station::start(const StationRun& run) {
  station_ = run.station;
  journal_ = JournalPath(station_);
  // Never the serial file instead: two stores would give numbers twice.
  auto failure = db_.connect(run.conninfo, run.stop);
  if (!failure) failure = db_.ready();
  if (failure) return core::Failure{"cannot use the line's database: " + failure->detail};
  // The station's run first: nothing of another run of this station is touched.
  if (auto refused = db_.beginRun(station_, platform::HostName(), platform::ProcessId(),
                                  static_cast<int>(run.boards)))
    return *refused;
  // A name of ASCII letters and digits alone gives the same path under both schemes, and its
  // journal is simply replayed below.
  if (const std::string legacy = LegacyJournalPath(station_);
      legacy != journal_ && fs::exists(legacy))
    return core::Failure{legacy +
                         " is the journal of an earlier version, which may hold this station's "
                         "rows or those of another whose name differs only in its signs; rename "
                         "it to " +
                         journal_ + " if they are this station's (their \"station\" field says)"};
  // Replay has to come before voidLeft: a number whose outcome is only in the journal still looks
  // reserved to the database and would be voided with the leftovers.
  if (auto unreplayed = replay())
    return core::Failure{"the station's journal " + journal_ +
                         " could not be written to the database: " + unreplayed->detail};
  const auto voided = db_.voidLeft();
  if (!voided) return voided.failure();
  if (!run.jobName.empty()) {
    if (auto failure = noteJob(run)) return *failure;
  }
  if (run.serial) {
    if (auto failure = checkSeries(run)) return *failure;
    // The lambda captures this, so the Station must stay at its address as long as the serial
    // source is in use.
    serials_ = std::make_unique<DatabaseSerials>(
        db_, run.series, run.jobHash, run.quantity,
        [this](const std::string& line) { return journal(line); });
  }
  return *voided;
}

// The job's version against the line's: never lower than one run before under its name.
std::optional<core::Failure> Station::noteJob(const StationRun& run) {
  const auto seen = db_.jobVersions(run.jobName);
  if (!seen) return seen.failure();
  // An empty text means the version is accepted. The comparison precedes db_.noteJob so that a
  // refused version is not recorded as one the line ran.
  if (std::string problem = RollbackProblem(run.jobName, run.jobVersion, *seen); !problem.empty())
    return core::Failure{"the job is refused: " + problem + " on the line"};
  return db_.noteJob(run.jobName, run.jobVersion, run.jobHash, run.quantity, run.jobText);
}

// The series is the owner's, and the run's serial rule must be exactly its rule: a station
// never makes a series, nor takes numbers of a series made for another field.
std::optional<core::Failure> Station::checkSeries(const StationRun& run) {
  const std::string& name = run.series;
  const auto read = db_.series(name);
  // Two levels of absence: a failed read ends here with its own reason, while a successful read
  // without a rule means the series does not exist.
  if (!read) return read.failure();
  const std::optional<SeriesRule>& rule = *read;
  // The run carries no upper limit of its own; it follows from the serial field and is compared
  // with the series' last below.
  const std::uint64_t last = LargestSerial(*run.serial);
  const std::string wanted = SeriesRuleText(*run.serial, run.first, run.step, last);
  if (!rule)
    return core::Failure{"the series " + name +
                         " is not on the line's database: its owner adds it (" + wanted +
                         ") with vantorelle-cli --db URL db series add JOB"};
  if (!rule->field)
    return core::Failure{"the series " + name +
                         " has no serial field yet (an earlier version made it): its owner adds "
                         "it with vantorelle-cli --db URL db series add JOB"};
  // Equality is exact, so a run stepping by 1 is refused on a series stepping by 2, even where
  // their numbers overlap. The field test above must stay first, since this dereferences
  // rule->field.
  if (!SameField(*rule->field, *run.serial) || rule->first != run.first || rule->step != run.step ||
      rule->last != last)
    return core::Failure{"the run's serial rule (" + wanted + ") is not the series " + name +
                         "'s (" +
                         SeriesRuleText(*rule->field, rule->first, rule->step, rule->last) + ")"};
  return std::nullopt;
}

// Same fallback as DatabaseSerials::settle: the journal is touched only after the database refused
// the row, and error is set even when the journal took it.
SerialSource::Settling Station::log(const LogEntry& entry) {
  SerialSource::Settling s;
  const auto failure = db_.appendLog(entry);
  if (!failure) return s;
  s.error = failure->detail;
  s.settled = Settled::Journalled;
  const auto journalFailure = journal(JsonText({{"log", EntryJson(entry)}}));
  if (!journalFailure) return s;
  s.error += "; " + journalFailure->detail;
  s.settled = Settled::Lost;
  return s;
}

std::optional<core::Failure> Station::journal(const std::string& line) {
  std::error_code ec;
  const fs::path folder = fs::path(journal_).parent_path();
  // True only when the folder was created just now, so the sync is not repeated for every entry.
  // An error in ec is not returned here; the open below then fails and supplies the reason.
  const bool newFolder = fs::create_directories(folder, ec);
  if (newFolder) platform::SyncFolderOf(folder.string());
  // Opened for each entry: the boards of a station journal through one file, each entry a
  // single write under the file's lock.
  platform::AppendFile file;
  if (!file.open(journal_) || !file.append(line + "\n"))
    return core::Failure{"the journal " + journal_ +
                         " could not be written either: " + file.error()};
  return std::nullopt;
}

// Stops at the first entry the database refuses and leaves the journal whole. The next start
// begins again at the first line, which relies on repeated settlements and log rows changing
// nothing.
std::optional<core::Failure> Station::replay() {
  std::ifstream in(journal_);
  if (!in) return std::nullopt;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // The false argument turns off exceptions: a malformed line comes back as a discarded value,
    // tested next.
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;  // a line cut short by a crash: its write never finished
    std::optional<core::Failure> failure;
    if (j.contains("settle")) {
      const Json& s = j["settle"];
      failure = db_.settle(s.value("series", ""), s.value("value", std::uint64_t{0}),
                           s.value("state", ""));
    } else if (j.contains("log")) {
      failure = db_.appendLog(EntryOf(j["log"]));
    }
    if (failure) return failure;
  }
  // Closed before removal, since some systems refuse to delete an open file. If the removal fails,
  // the entries are replayed once more at the next start.
  in.close();
  std::error_code ec;
  fs::remove(journal_, ec);
  return std::nullopt;
}

std::optional<core::Failure> Station::checkpoint(const std::string& secretKey) {
  const auto head = db_.chainHead();
  if (!head) return head.failure();
  // A chain without rows has nothing to sign, which counts as success.
  if (head->first == 0) return std::nullopt;
  // The last two members, key and signature, start empty and are filled by SignCheckpoint, so
  // signing has to come before addCheckpoint reads them.
  Checkpoint c{station_, head->first, head->second, LogTime(), {}, {}};
  if (!SignCheckpoint(c, secretKey)) return core::Failure{"the station's key is no secret key"};
  return db_.addCheckpoint(c.rows, c.head, c.time, c.key, c.signature);
}

}  // namespace vantorelle::line

#include "cli/line_station.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "cli/board.h"
#include "cli/job_commands.h"
#include "cli/stop.h"
#include "core/format.h"
#include "platform/append_file.h"
#include "platform/file_sync.h"
#include "platform/process_identity.h"

namespace vantorelle::cli {
namespace {

namespace fs = std::filesystem;

// The serial numbers of a line's series, from the database.
class DatabaseSerials : public SerialSource {
 public:
  DatabaseSerials(line::LineDatabase& db, std::string series, std::string job,
                  std::function<bool(const std::string&, std::string*)> journal)
      : db_(db), series_(std::move(series)), job_(std::move(job)), journal_(std::move(journal)) {}
  std::uint64_t peek() override { return 0; }  // a dry run does not reach the database
  std::optional<std::uint64_t> take(const std::string& board, std::string* error) override {
    return db_.reserve(series_, board, job_, error);
  }
  Settled settle(std::uint64_t number, bool good, bool reachedField, std::string* error) override {
    const char* state = good ? "used" : reachedField ? "void" : "failed";
    if (db_.settle(series_, number, state, error)) return Settled::Recorded;
    const Json entry = {{"settle", {{"series", series_}, {"value", number}, {"state", state}}}};
    std::string journalError;
    if (journal_(JsonText(entry), &journalError)) return Settled::Journalled;
    *error += "; " + journalError;
    return Settled::Lost;
  }
  bool finish(std::string*, std::vector<std::uint64_t>*) override { return true; }

 private:
  line::LineDatabase& db_;
  std::string series_, job_;
  std::function<bool(const std::string&, std::string*)> journal_;
};

fs::path StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  return state != nullptr && *state != '\0' ? fs::path(state)
         : home != nullptr                  ? fs::path(home) / ".local/state"
                                            : fs::path(".");
}

// The journal's name of an earlier version, which gave "line-1" and "line_1" one file.
std::string LegacyJournalPath(const std::string& station) {
  std::string safe;
  for (const char c : station) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return (StateFolder() / "vantorelle" / ("journal-" + safe + ".jsonl")).string();
}

std::string RuleText(const SerialField& f, std::uint64_t first, std::uint64_t step,
                     std::uint64_t last) {
  return core::Format("field 0x%X,%u,%s, numbers %llu to %llu by %llu", f.address, f.size,
                      line::SerialFormatName(f.format), static_cast<unsigned long long>(first),
                      static_cast<unsigned long long>(last), static_cast<unsigned long long>(step));
}

bool SameField(const SerialField& a, const SerialField& b) {
  return a.address == b.address && a.size == b.size && a.format == b.format;
}

Json EntryJson(const line::LogEntry& e) {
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
          {"program", e.program}};
}

line::LogEntry EntryOf(const Json& j) {
  line::LogEntry e;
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
  if (j.contains("serial") && j["serial"].is_number_unsigned())
    e.serial = j["serial"].get<std::uint64_t>();
  e.result = j.value("result", "");
  e.cause = j.value("cause", "");
  e.seconds = j.value("seconds", 0.0);
  e.program = j.value("program", "");
  return e;
}

}  // namespace

std::optional<std::string> DatabaseNamed(const Options& o) {
  if (o.db) return *o.db;
  if (const char* env = std::getenv("VANTORELLE_DB"); env != nullptr) return std::string(env);
  return std::nullopt;
}

// A password on the command line would stand in the process list and the shell's history; in
// VANTORELLE_DB, in the environment every program started from there inherits.
std::optional<int> RefusePassword(const Options& o) {
  const auto conninfo = DatabaseNamed(o);
  if (conninfo && line::HasPassword(*conninfo))
    return UsageError(
        std::string(o.db ? "--db" : "VANTORELLE_DB") +
        " carries a password, which the process list, the environment or the shell's history "
        "would show: put it in ~/.pgpass (or PGPASSFILE), or use a certificate");
  return std::nullopt;
}

std::string JournalPath(const std::string& station) {
  // Letters, digits and '-' stand for themselves; every other byte is %XX: one file per name.
  std::string safe;
  for (const char c : station) {
    const auto u = static_cast<unsigned char>(c);
    safe += std::isalnum(u) || c == '-' ? std::string(1, c) : core::Format("%%%02X", u);
  }
  return (StateFolder() / "vantorelle" / ("journal-" + safe + ".jsonl")).string();
}

namespace {

// db station add NAME ROLE [SOCKETS]
int AddStation(const Options& o, line::LineDatabase& db) {
  if (o.args.size() < 5 || o.args.size() > 6)
    return UsageError("db station add takes NAME ROLE [SOCKETS] (its boards; default 1)");
  int sockets = 1;
  if (o.args.size() == 6) {
    const auto n = ParseDecimal(o.args[5]);
    if (!n || *n < 1 || *n > 256) return UsageError("SOCKETS is a number, 1..256");
    sockets = static_cast<int>(*n);
  }
  std::string error;
  if (!db.addStation(o.args[3], o.args[4], sockets, &error)) {
    std::cerr << "vantorelle-cli: " << error << std::endl;
    return kExitFailure;
  }
  std::cerr << "vantorelle-cli: station " << o.args[3] << " is the login " << o.args[4] << ", with "
            << sockets << " socket" << (sockets == 1 ? "" : "s") << std::endl;
  return kExitOk;
}

// db series add [JOB]: the series of a job, or of --series and the --serial options.
int AddSeries(const Options& given, line::LineDatabase& db) {
  Options o = given;
  if (o.args.size() == 4) {
    o.args = {"run", o.args[3]};
    if (const auto exit = ReadJobRule(o)) return *exit;
  } else if (o.args.size() != 3) {
    return UsageError("db series add takes [JOB], or --series NAME and --serial ADDR,SIZE[,FMT]");
  }
  if (!o.serial) return UsageError("db series add needs a job with a serial rule, or --serial");
  line::SeriesRule rule;
  rule.name = o.series.value_or("main");
  rule.field = *o.serial;
  rule.first = o.serialStart;
  rule.step = o.serialStep;
  rule.last = line::LargestSerial(*o.serial);
  if (!SerialFits(rule.first, *o.serial)) return UsageError(DoesNotFitText(rule.first, *o.serial));
  std::string error;
  if (!db.addSeries(rule, &error)) {
    std::cerr << "vantorelle-cli: " << error << std::endl;
    return kExitFailure;
  }
  std::cerr << "vantorelle-cli: series " << rule.name << ": "
            << RuleText(*rule.field, rule.first, rule.step, rule.last) << std::endl;
  return kExitOk;
}

}  // namespace

int RunDatabaseCommand(const Options& o) {
  const auto& a = o.args;
  const bool setup = a.size() == 2 && a[1] == "setup";
  const bool station = a.size() >= 3 && a[1] == "station" && a[2] == "add";
  const bool series = a.size() >= 3 && a[1] == "series" && a[2] == "add";
  if (!setup && !station && !series)
    return UsageError("db takes setup, station add NAME ROLE [SOCKETS], or series add [JOB]");
  const auto conninfo = DatabaseNamed(o);
  if (!conninfo) return UsageError("db needs --db URL (or VANTORELLE_DB)");
  if (const auto exit = RefusePassword(o)) return *exit;
  line::LineDatabase db;
  std::string error;
  if (!db.connect(*conninfo, &error) || !(setup ? db.setup(&error) : db.ready(&error))) {
    std::cerr << "vantorelle-cli: " << error << std::endl;
    return kExitFailure;
  }
  if (station) return AddStation(o, db);
  if (series) return AddSeries(o, db);
  std::cerr << "vantorelle-cli: the line's schema is ready (version 2)" << std::endl;
  return kExitOk;
}

std::optional<int> LineStation::Start(const Options& o, const std::string& conninfo,
                                      std::size_t boards) {
  if (!line::DatabaseAvailable()) return UsageError("--db: this build has no PostgreSQL client");
  if (const auto exit = RefusePassword(o)) return *exit;
  if (!o.station) return UsageError("--db needs --station NAME: a station settles its own numbers");
  if (o.dryRun)
    return UsageError("a dry run takes no numbers from the database: run it without --db");
  if (o.serialFile)
    return UsageError("--serial-file or --db, not both: the series lives in one store");
  station_ = *o.station;
  journal_ = JournalPath(station_);
  std::string error;
  // Never the serial file instead: two stores would give numbers twice.
  if (!db_.connect(conninfo, &error, &gStopSignal) || !db_.ready(&error)) {
    std::cerr << "vantorelle-cli: cannot use the line's database: " << error << "; nothing was run"
              << std::endl;
    return kExitFailure;
  }
  // The station's run first: nothing of another run of this station is touched.
  if (!db_.beginRun(station_, platform::HostName(), platform::ProcessId(), static_cast<int>(boards),
                    &error)) {
    std::cerr << "vantorelle-cli: " << error << "; nothing was run" << std::endl;
    return kExitFailure;
  }
  if (const std::string legacy = LegacyJournalPath(station_);
      legacy != journal_ && fs::exists(legacy)) {
    std::cerr << "vantorelle-cli: " << legacy
              << " is the journal of an earlier version, which may hold this station's rows or "
                 "those of another whose name differs only in its signs; rename it to "
              << journal_ << " if they are this station's (their \"station\" field says); "
              << "nothing was run" << std::endl;
    return kExitFailure;
  }
  if (!Replay(&error)) {
    std::cerr << "vantorelle-cli: the station's journal " << journal_
              << " could not be written to the database: " << error << "; nothing was run"
              << std::endl;
    return kExitFailure;
  }
  const auto voided = db_.voidLeft(&error);
  if (!voided) {
    std::cerr << "vantorelle-cli: " << error << "; nothing was run" << std::endl;
    return kExitFailure;
  }
  if (*voided > 0)
    std::cerr << "vantorelle-cli: " << *voided << " serial number" << (*voided == 1 ? "" : "s")
              << " that this station left reserved " << (*voided == 1 ? "is" : "are")
              << " void now: a chip may carry them" << std::endl;
  if (o.serial) {
    const std::string series = o.series.value_or("main");
    if (const auto exit = CheckSeries(o, series)) return *exit;
    serials_ = std::make_unique<DatabaseSerials>(
        db_, series, o.jobHash,
        [this](const std::string& line, std::string* e) { return Journal(line, e); });
  }
  return std::nullopt;
}

// The series is the owner's, and the run's serial rule must be exactly its rule: a station
// never makes a series, nor takes numbers of a series made for another field.
std::optional<int> LineStation::CheckSeries(const Options& o, const std::string& name) {
  std::string error;
  const auto rule = db_.series(name, &error);
  const std::string wanted =
      RuleText(*o.serial, o.serialStart, o.serialStep, line::LargestSerial(*o.serial));
  std::string problem;
  if (!rule && !error.empty()) {
    problem = error;
  } else if (!rule) {
    problem = "the series " + name + " is not on the line's database: its owner adds it (" +
              wanted + ") with vantorelle-cli --db URL db series add JOB";
  } else if (!rule->field) {
    problem = "the series " + name +
              " has no serial field yet (an earlier version made it): its owner adds it with "
              "vantorelle-cli --db URL db series add JOB";
  } else if (!SameField(*rule->field, *o.serial) || rule->first != o.serialStart ||
             rule->step != o.serialStep || rule->last != line::LargestSerial(*o.serial)) {
    problem = "the run's serial rule (" + wanted + ") is not the series " + name + "'s (" +
              RuleText(*rule->field, rule->first, rule->step, rule->last) + ")";
  }
  if (problem.empty()) return std::nullopt;
  std::cerr << "vantorelle-cli: " << problem << "; nothing was run" << std::endl;
  return kExitFailure;
}

Settled LineStation::Log(line::LogEntry entry, std::string* error) {
  if (db_.appendLog(entry, error)) return Settled::Recorded;
  std::string journalError;
  if (Journal(JsonText({{"log", EntryJson(entry)}}), &journalError)) return Settled::Journalled;
  *error += "; " + journalError;
  return Settled::Lost;
}

bool LineStation::Journal(const std::string& line, std::string* error) {
  std::error_code ec;
  const fs::path folder = fs::path(journal_).parent_path();
  const bool newFolder = fs::create_directories(folder, ec);
  if (newFolder) platform::SyncFolderOf(folder.string());
  // Opened for each entry: the boards of a station journal through one file, each entry a
  // single write under the file's lock.
  platform::AppendFile file;
  if (!file.open(journal_) || !file.append(line + "\n")) {
    *error = "the journal " + journal_ + " could not be written either: " + file.error();
    return false;
  }
  return true;
}

bool LineStation::Replay(std::string* error) {
  std::ifstream in(journal_);
  if (!in) return true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;  // a line cut short by a crash: its write never finished
    bool ok = true;
    if (j.contains("settle")) {
      const Json& s = j["settle"];
      ok = db_.settle(s.value("series", ""), s.value("value", std::uint64_t{0}),
                      s.value("state", ""), error);
    } else if (j.contains("log")) {
      ok = db_.appendLog(EntryOf(j["log"]), error);
    }
    if (!ok) return false;
  }
  in.close();
  std::error_code ec;
  fs::remove(journal_, ec);
  return true;
}

}  // namespace vantorelle::cli

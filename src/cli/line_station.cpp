/*
 * Connects one station to the line's PostgreSQL database: it reserves and settles serial numbers
 * and logs attempts, with a journal file for what the database did not take. Start must succeed
 * before numbers are taken or entries logged: it connects, replays the journal, voids numbers left
 * reserved and opens the series, in that order. DatabaseSerials then hands out numbers through
 * db_, and Log writes entries. When settling or logging fails, a JSON line goes to the journal,
 * and the next Start sends it through Replay, so the JSON keys must agree between the writers and
 * Replay.
 */
#include "cli/line_station.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "cli/board.h"
#include "core/format.h"
#include "platform/append_file.h"

namespace vantorelle::cli {
namespace {

namespace fs = std::filesystem;

// The largest number a serial field holds: the series' last allowed value.
std::uint64_t LargestFitting(const SerialField& field) {
  const auto powerOfTen = [](std::uint32_t digits) {
    std::uint64_t n = 1;
    for (std::uint32_t i = 0; i < digits; ++i) n *= 10;
    return n;
  };
  switch (field.format) {
    case SerialFormat::Le:
    case SerialFormat::Be:
      // A 2-byte field gives 65535. From 8 bytes on the full 64-bit range is returned directly,
      // since a shift by 64 is undefined.
      return field.size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * field.size)) - 1;
    case SerialFormat::Ascii:
      // Three digits give 999. Nineteen digits still fit in 64 bits, but 10 to the power of 20
      // does not, so longer fields get the largest 64-bit number.
      return field.size >= 20 ? ~std::uint64_t{0} : powerOfTen(field.size) - 1;
    case SerialFormat::Bcd:
      // Each byte holds two decimal digits, so 2 bytes give 9999.
      return powerOfTen(2 * field.size) - 1;
  }
  return 0;
}

// The serial numbers of a line's series, from the database.
class DatabaseSerials : public SerialSource {
 public:
  DatabaseSerials(line::LineDatabase& db, std::string series, std::string station, std::string job,
                  std::function<bool(const std::string&, std::string*)> journal)
      : db_(db),
        series_(std::move(series)),
        station_(std::move(station)),
        job_(std::move(job)),
        journal_(std::move(journal)) {}
  std::uint64_t peek() override { return 0; }  // a dry run does not reach the database
  // The number is reserved under station and job at once, so a run that dies leaves a reservation
  // that the next Start finds and voids.
  std::optional<std::uint64_t> take(const std::string& board, std::string* error) override {
    return db_.reserve(series_, station_, board, job_, error);
  }
  // Ends the reservation that take made. When the database does not take the state, it is
  // journalled and the result is still false, with both errors in the text if the journal fails
  // too.
  bool settle(std::uint64_t number, bool good, bool written, std::string* error) override {
    // A good chip gives used, a bad chip that was written gives void, and one not written gives
    // failed.
    const char* state = good ? "used" : written ? "void" : "failed";
    if (db_.settle(series_, number, station_, state, error)) return true;
    const Json entry = {{"settle", {{"series", series_}, {"value", number}, {"state", state}}}};
    std::string journalError;
    if (!journal_(JsonText(entry), &journalError)) *error += "; " + journalError;
    return false;
  }
  bool voidsWritten() const override { return true; }
  bool finish(std::string*, std::vector<std::uint64_t>*) override { return true; }

 private:
  line::LineDatabase& db_;
  std::string series_, station_, job_;
  std::function<bool(const std::string&, std::string*)> journal_;
};

std::string JournalPath(const std::string& station) {
  // An empty XDG_STATE_HOME counts as unset, as the XDG rules ask; without HOME too, the journal
  // goes under the current folder.
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const fs::path base = state != nullptr && *state != '\0' ? fs::path(state)
                        : home != nullptr                  ? fs::path(home) / ".local/state"
                                                           : fs::path(".");
  std::string safe;
  for (const char c : station) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return (base / "vantorelle" / ("journal-" + safe + ".jsonl")).string();
}

Json EntryJson(const line::LogEntry& e) {
  // EntryOf reads these same keys back; a key renamed here alone would come back from the journal
  // as a default value.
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

// A password on the command line would stand in the process list and the shell's history.
std::optional<int> RefusePassword(const Options& o) {
  // Looks at --db alone, since a value from the environment is on no command line.
  if (o.db && line::HasPassword(*o.db))
    return UsageError(
        "--db carries a password, which the process list and the shell's history would "
        "show: put it in ~/.pgpass (or PGPASSFILE), or use a certificate");
  return std::nullopt;
}

int RunDatabaseCommand(const Options& o) {
  if (o.args.size() != 2 || o.args[1] != "setup") return UsageError("db takes setup");
  const auto conninfo = DatabaseNamed(o);
  if (!conninfo) return UsageError("db setup needs --db URL (or VANTORELLE_DB)");
  if (const auto exit = RefusePassword(o)) return *exit;
  line::LineDatabase db;
  std::string error;
  if (!db.connect(*conninfo, &error) || !db.setup(&error)) {
    std::cerr << "vantorelle-cli: " << error << std::endl;
    return kExitFailure;
  }
  std::cerr << "vantorelle-cli: the line's schema is ready (version 1)" << std::endl;
  return kExitOk;
}

std::optional<int> LineStation::Start(const Options& o, const std::string& conninfo) {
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
  if (!db_.connect(conninfo, &error) || !db_.ready(&error)) {
    std::cerr << "vantorelle-cli: cannot use the line's database: " << error << "; nothing was run"
              << std::endl;
    return kExitFailure;
  }
  // Must run before voidLeft: a number whose settling is still in the journal is reserved in the
  // database, and would be voided although its chip was good.
  if (!Replay(&error)) {
    std::cerr << "vantorelle-cli: the station's journal " << journal_
              << " could not be written to the database: " << error << "; nothing was run"
              << std::endl;
    return kExitFailure;
  }
  const auto voided = db_.voidLeft(station_, &error);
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
    if (!db_.openSeries(series, o.serialStart, LargestFitting(*o.serial), o.serialStep, &error)) {
      std::cerr << "vantorelle-cli: " << error << "; nothing was run" << std::endl;
      return kExitFailure;
    }
    // The callback holds this, and the source holds a reference to db_, so the station must stay
    // in place while serials_ is in use.
    serials_ = std::make_unique<DatabaseSerials>(
        db_, series, station_, o.jobHash,
        [this](const std::string& line, std::string* e) { return Journal(line, e); });
  }
  return std::nullopt;
}

// False means appendLog failed, even when the journal took the entry; error then keeps the
// database's reason.
bool LineStation::Log(line::LogEntry entry, std::string* error) {
  if (db_.appendLog(entry, error)) return true;
  std::string journalError;
  if (!Journal(JsonText({{"log", EntryJson(entry)}}), &journalError)) *error += "; " + journalError;
  return false;
}

bool LineStation::Journal(const std::string& line, std::string* error) {
  std::error_code ec;
  // A failure here is not tested, because open then fails and its error is reported.
  fs::create_directories(fs::path(journal_).parent_path(), ec);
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
      ok = db_.settle(s.value("series", ""), s.value("value", std::uint64_t{0}), station_,
                      s.value("state", ""), error);
    } else if (j.contains("log")) {
      ok = db_.appendLog(EntryOf(j["log"]), error);
    }
    // Stopping keeps the file whole, so the next Start sends it from the first line again,
    // including the lines that went through.
    if (!ok) return false;
  }
  // Closed first because Windows does not normally remove a file that is still open.
  in.close();
  std::error_code ec;
  fs::remove(journal_, ec);
  return true;
}

}  // namespace vantorelle::cli

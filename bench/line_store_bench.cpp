// What a chip's serial number and log row cost a station: with the serial file and the CSV log
// (the default), and with the line's database, side by side, four stations at once (threads,
// each with its own connection, one series). One iteration is one chip: a number taken and
// settled as used, and a log row written.
// usage: line_store_bench CONNINFO FOLDER   (the database set up with the series "bench" and
// the stations s0..s3, logins of those names; CONNINFO without user=; FOLDER writable)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "line/line_database.h"
#include "line/serial_file.h"
#include "platform/append_file.h"

namespace {

std::string gConninfo, gFolder;

void FileAndCsv(benchmark::State& state) {
  static vantorelle::line::SerialAllocator serials;
  static vantorelle::platform::AppendFile log;
  if (state.thread_index() == 0) {
    serials.open(gFolder + "/serials", 1, false);
    log.open(gFolder + "/line.csv");
  }
  for (auto _ : state) {
    const auto n = serials.take("board");
    serials.settle(*n, true, true);
    benchmark::DoNotOptimize(
        log.append("2026-12-16T09:00:00+0000,/dev/ttyUSB0,AT89C2051,1E21FF,0x0757,ok,1.50," +
                   std::to_string(*n) + ",none,S1,ann,L7,abc,vantorelle-cli\n"));
  }
}

void Database(benchmark::State& state) {
  vantorelle::line::LineDatabase db;
  const std::string station = "s" + std::to_string(state.thread_index());
  auto failure = db.connect(gConninfo + " user=" + station);
  if (!failure) failure = db.beginRun(station, "bench", 0, 1);
  if (failure) {
    state.SkipWithError(failure->detail.c_str());
    return;
  }
  std::uint64_t attempt = 0;
  for (auto _ : state) {
    const auto n = db.reserve("bench", "board", "job");
    db.settle("bench", *n, "used");
    vantorelle::line::LogEntry e{station + "-" + std::to_string(++attempt) + "-" +
                                     std::to_string(reinterpret_cast<std::uintptr_t>(&db)),
                                 "2026-12-16T09:00:00+0000",
                                 station,
                                 "ann",
                                 "L7",
                                 "job",
                                 "/dev/ttyUSB0",
                                 "AT89C2051",
                                 "1E21FF",
                                 "0x0757",
                                 *n,
                                 "ok",
                                 "none",
                                 1.5,
                                 "vantorelle-cli",
                                 "0x303130",
                                 std::nullopt};
    benchmark::DoNotOptimize(db.appendLog(e));
  }
}

BENCHMARK(FileAndCsv)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Database)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  gConninfo = argv[1];
  gFolder = argv[2];
  argc -= 2;
  argv += 2;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

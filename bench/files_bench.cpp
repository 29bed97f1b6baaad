// Loading and saving a 131072-byte image as Intel HEX and as S-records, in MB/s of image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "commands/image_files.h"
#include "core/clock.h"
#include "core/programmer.h"

namespace {

using namespace vantorelle;

// Members are built in declaration order: host and clock exist before p is made from them, and p
// before f, so reordering them would hand over objects not yet constructed.
struct Setup {
  core::NullHost host;
  core::VirtualClock clock;
  core::Programmer p{host, clock};
  commands::ImageFiles f{p};
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantorelle-bench";
  Setup() {
    std::filesystem::create_directories(dir);
    // The fixed seed gives the same image on each run, so results compare like with like; the cast
    // keeps the low 8 bits of each 32-bit number.
    std::mt19937 random(1);
    for (auto& b : p.buffer) b = static_cast<std::uint8_t>(random());
    p.state.bufferSize = 131072;
  }
};

void Save(benchmark::State& state, int entry, const char* name) {
  Setup s;
  for (auto _ : state) {
    s.f.Save((s.dir / name).string(), entry);
  }
  state.SetBytesProcessed(state.iterations() * 131072);
}

// The file is written once before the timed loop, so only loading is measured. The caller passes
// both the name to save under and the name to read back, since the two can differ.
void Load(benchmark::State& state, int entry, const char* name, const char* saved) {
  Setup s;
  s.f.Save((s.dir / name).string(), entry);
  const std::string path = (s.dir / saved).string();
  for (auto _ : state) {
    s.f.Load(path);
    benchmark::DoNotOptimize(s.p.buffer[131071]);
  }
  // Without this check a load that stopped early would still be credited with 131072 bytes per
  // iteration and look fast.
  if (s.p.state.dataLength != 131072) state.SkipWithError("load failed");
  state.SetBytesProcessed(state.iterations() * 131072);
}

void SaveHex(benchmark::State& state) {
  Save(state, 2, "b.hex");
}
void SaveSRecords(benchmark::State& state) {
  Save(state, 3, "b.s");
}
void LoadHex(benchmark::State& state) {
  Load(state, 2, "l.hex", "l.hex");
}
void LoadSRecords(benchmark::State& state) {
  Load(state, 3, "l", "l.S2");
}

BENCHMARK(SaveHex);
BENCHMARK(SaveSRecords);
BENCHMARK(LoadHex);
BENCHMARK(LoadSRecords);

}  // namespace

BENCHMARK_MAIN();

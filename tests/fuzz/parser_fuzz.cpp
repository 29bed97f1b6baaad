// libFuzzer targets for what a user types: the command line's options (arguments split at
// NUL bytes), the serial-number field, the emulator's fault and firmware options, and job files
// (a job that reads back must read back again from its own text, as the same job).
// PARSER selects the target at build time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "line/job.h"
#include "line/serial_file.h"
#include "sim/fault_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
#if PARSER == 0
  std::vector<std::string> args{"vantorelle-cli"};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  vantorelle::cli::Options options;
  (void)vantorelle::cli::ParseOptions(static_cast<int>(args.size()), argv.data(), options);
#elif PARSER == 1
  if (const auto field = vantorelle::cli::ParseSerialField(text)) {
    for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{12345}, ~std::uint64_t{0}}) {
      if (vantorelle::cli::SerialFits(n, *field)) (void)vantorelle::cli::EncodeSerial(n, *field);
    }
  }
#elif PARSER == 3
  const auto read = vantorelle::line::ParseJob(text, "fuzz.json");
  if (const auto* job = std::get_if<vantorelle::line::Job>(&read)) {
    const auto again = vantorelle::line::ParseJob(vantorelle::line::JobText(*job), "again.json");
    const auto* same = std::get_if<vantorelle::line::Job>(&again);
    if (same == nullptr || same->hash != job->hash) __builtin_trap();
  }
#else
  vantorelle::sim::BoardFaults faults;
  (void)vantorelle::sim::ApplyFault(text, faults);
  (void)vantorelle::sim::ApplyFirmwareChoice(text, faults.firmware);
#endif
  return 0;
}

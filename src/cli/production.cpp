#include "cli/production.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "cli/stop.h"
#include "core/format.h"
#include "core/text.h"
#include "platform/settings_location.h"
#include "platform/terminal.h"

namespace vantorelle::cli {
namespace {

using Boards = std::vector<std::unique_ptr<Board>>;

// One CSV row per chip and board, with a header when the file is new.
class ProductionLog {
 public:
  explicit ProductionLog(std::string path) : path_(std::move(path)) {}
  bool Append(const Board& b) {
    std::error_code ec;
    const bool fresh =
        !std::filesystem::exists(path_, ec) || std::filesystem::file_size(path_, ec) == 0;
    std::ofstream out(path_, std::ios::app);
    if (fresh) out << "time,port,device,signature,image checksum,result,seconds\n";
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&now));
    out << stamp << ',' << Csv(b.portName) << ',' << Csv(b.p.model.edDevice) << ',' << b.signature
        << ',' << Csv(std::string(core::Trim(b.imageChecksum))) << ',' << ResultName(b.result)
        << ',' << core::Format("%.2f", b.seconds) << '\n';
    return static_cast<bool>(out.flush());
  }

 private:
  static std::string Csv(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string quoted = "\"";
    for (char c : s) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
  }
  std::string path_;
};

// Runs the command on every board at once and waits for all of them; a failing board never
// stops the others.
void RunOnAll(Boards& boards, int (*run)(Board&)) {
  auto timed = [run](Board& b) {
    b.result = core::Result::None;
    b.signature.clear();
    b.imageChecksum.clear();
    const auto start = std::chrono::steady_clock::now();
    run(b);
    b.console.EndProgress(b.slot);
    b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  if (boards.size() == 1) {
    timed(*boards.front());
    return;
  }
  std::vector<std::thread> threads;
  for (auto& b : boards) threads.emplace_back(timed, std::ref(*b));
  for (auto& t : threads) t.join();
}

void PrintSummary(const Boards& boards) {
  std::size_t width = 4;
  for (const auto& b : boards) width = std::max(width, b->portName.size());
  std::fprintf(stderr, "%-*s  %-10s  %-9s  %s\n", static_cast<int>(width), "PORT", "CHIP", "RESULT",
               "SECONDS");
  for (const auto& b : boards) {
    std::fprintf(stderr, "%-*s  %-10s  %-9s  %.2f\n", static_cast<int>(width), b->portName.c_str(),
                 b->p.model.edDevice.c_str(), ResultName(b->result), b->seconds);
  }
}

// Asks for the next chip; false at q, at the end of input or after a signal.
bool NextChip() {
  std::cerr << "insert the next chip and press Enter (q to stop) " << std::flush;
  std::string line;
  const bool ok = static_cast<bool>(std::getline(std::cin, line)) && !StopRequested();
  if (!ok || !platform::StdinIsTerminal()) std::cerr << std::endl;  // the answer ended no line here
  if (!ok) return false;
  return line.empty() || (line[0] != 'q' && line[0] != 'Q');
}

}  // namespace

int RunOnBoards(const Options& o, const Command& command) {
  // The window program's stored settings give the defaults; the command line never writes them.
  std::string warning;
  const core::SettingsStore stored = platform::LoadStoredSettings(&warning);
  if (!warning.empty()) std::cerr << "vantorelle-cli: " << warning << std::endl;

  const bool several = o.ports.size() > 1;
  std::vector<std::string> ports = o.ports;
  if (ports.empty()) ports.emplace_back();  // the stored port
  const bool progress = !o.quiet && platform::StderrIsTerminal();
  if (progress) platform::EnableTerminalEscapes();
  Console console(ports.size(), progress);
  Boards boards;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    boards.push_back(std::make_unique<Board>(o, console, i, ports[i], several, stored));
    if (const auto exit = SetUpBoard(*boards.back(), stored)) return *exit;
  }
  // A stop request cancels through the Cancel button's path; a closed pipe and the file-size
  // limit come back as write errors instead of killing the program halfway through a save.
  platform::InstallStopHandler(OnStopSignal);

  std::optional<ProductionLog> log;
  if (o.logPath) log.emplace(*o.logPath);
  int good = 0, failed = 0;
  for (;;) {
    RunOnAll(boards, command.run);
    for (const auto& b : boards) {
      (b->result == core::Result::Succeeded ? good : failed) += 1;
      if (log && !log->Append(*b))
        std::cerr << "vantorelle-cli: cannot write " << *o.logPath << "\n";
    }
    if (several) PrintSummary(boards);
    if (!o.repeat || StopRequested() || !NextChip()) break;
  }
  if (o.repeat) std::cerr << "chips: " << good << " good, " << failed << " failed" << std::endl;
  platform::StopHandled();
  if (const int signal = gStopSignal.load()) return 128 + signal;
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace vantorelle::cli

// vantorelle-board-sim: the board emulator served on a pseudo-terminal.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "files/atomic_file.h"
#include "sim/board_emulator.h"
#include "sim/fault_options.h"
#include "sim/pty_server.h"

namespace {

// A usage error (with its message, on standard error), or the help (on standard output).
int Usage(const char* message) {
  if (message != nullptr) std::cerr << "vantorelle-board-sim: " << message << "\n";
  // Help that was asked for goes to standard output, so it can be piped, while an error keeps that
  // stream free. The return value of 2 serves only the error calls.
  std::ostream& out = message != nullptr ? std::cerr : std::cout;
  out << "usage: vantorelle-board-sim [--memory FILE] [--signature HHHHHH]\n"
         "         [--fault NAME[=N]]... [--firmware CHOICE]... [--line-timing] [--log FILE]\n"
         "         [--version]\n"
         "faults: "
      << vantorelle::sim::FaultNames << "\nfirmware: " << vantorelle::sim::FirmwareNames << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vantorelle::sim::BoardFaults faults;
  std::string memoryPath, logPath, signature;
  bool lineTiming = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves i onto the value, so the loop's own ++i then steps past it. As the last argument,
    // --log yields null; in "--memory --log x" the file name becomes "--log" and x is parsed as an
    // option.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--memory" || arg == "--signature" || arg == "--fault" || arg == "--log" ||
        arg == "--firmware") {
      const char* v = value();
      if (v == nullptr) return Usage("option needs a value");
      if (arg == "--memory")
        memoryPath = v;
      else if (arg == "--log")
        logPath = v;
      else if (arg == "--fault") {
        // Each --fault is applied to the same faults object, so the option can be repeated.
        if (!vantorelle::sim::ApplyFault(v, faults)) return Usage("unknown fault or value");
      } else if (arg == "--firmware") {
        if (!vantorelle::sim::ApplyFirmwareChoice(v, faults.firmware))
          return Usage("unknown firmware choice");
      } else {
        signature = v;
        // Both tests are needed: 1E21F fails on its length, 1E21FG on its last character. An empty
        // value is refused too, so an empty signature after the loop means the option was not
        // given.
        if (signature.size() != 6 ||
            signature.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          return Usage("--signature needs six hex digits");
        }
      }
    } else if (arg == "--line-timing") {
      lineTiming = true;
    } else if (arg == "-h" || arg == "--help") {
      Usage(nullptr);
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      std::cout << "vantorelle-board-sim " VANTORELLE_VERSION "\n";
      return 0;
    } else {
      return Usage("unknown option");
    }
  }

  vantorelle::sim::BoardEmulator board(faults);
  if (!signature.empty()) board.signature = signature;
  if (!memoryPath.empty()) {
    // A file that cannot be opened leaves the flash as the emulator set it up, and a shorter file
    // replaces only the first bytes.
    std::ifstream in(memoryPath, std::ios::binary);
    if (in) in.read(reinterpret_cast<char*>(board.flash().data()), board.flash().size());
    // The callback writes the whole flash each time. It holds references to memoryPath and board,
    // both locals of main that live until serving has ended.
    board.onFlashChanged = [&] {
      vantorelle::files::WriteFileAtomically(
          memoryPath, std::string_view(reinterpret_cast<const char*>(board.flash().data()),
                                       board.flash().size()));
    };
  }
  // Append mode keeps the log of earlier runs. Without --log a null pointer is passed on, and the
  // fclose below must be skipped for it.
  std::FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "ab");
  if (!logPath.empty() && log == nullptr) return Usage("cannot open the log file");

  const int status = vantorelle::sim::ServeOnPseudoTerminal(board, lineTiming, log);
  if (log != nullptr) std::fclose(log);
  return status;
}

#pragma once

#include <cstdio>

#include "sim/board_emulator.h"

namespace vantorelle::sim {

// The board on a pseudo-terminal: prints the terminal's path as the first line of standard
// output, then answers what a program sends there until SIGINT or SIGTERM. With line timing
// every byte takes its 176.4 us on the line in either direction. Every byte received is
// appended to log when one is given. Returns the program's exit status.
int ServeOnPseudoTerminal(BoardEmulator& board, bool lineTiming, std::FILE* log);

}  // namespace vantorelle::sim

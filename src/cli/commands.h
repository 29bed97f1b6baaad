#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "cli/board.h"

namespace vantorelle::cli {

// One command of the command line: its name, its file arguments ('i' an image it reads, 'o' one
// it writes), whether it may run on several boards at once (and be repeated), and its steps on
// one board, which give its exit status. devices has no steps: it needs no board.
struct Command {
  const char* name;
  std::string_view files;
  bool severalBoards;
  int (*run)(Board&);
};

std::span<const Command> Commands();
// The chip of a board with -d auto, found by its signature before each chip's command.
bool FindChip(Board& b);
const Command* FindCommand(std::string_view name);

// The catalogue, as a table or (json) one JSON object.
int ListDevices(bool json);
// The system's serial ports with what the system calls them (USB adapters marked), as the
// window's Configs tab lists them.
int ListPorts(bool json);

}  // namespace vantorelle::cli

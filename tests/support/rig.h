#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/chip_commands.h"
#include "commands/image_files.h"
#include "core/programmer.h"
#include "sim/board_emulator.h"
#include "sim/emulated_port.h"
#include "ui/window_presenter.h"

namespace vantorelle::test {

// A host that records what the core asked of the window, and can run an action on a chosen
// event pump (to press Cancel, or to try a second command mid-operation).
class RecordingHost : public core::Host {
 public:
  void pumpEvents() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  void playSound(core::MessageKind kind) override { sounds.push_back(kind); }
  void repaintNow() override { ++repaints; }
  void layoutViews() override { ++layouts; }

  int pumps = 0;
  int repaints = 0;
  int layouts = 0;
  std::vector<core::MessageKind> sounds;
  std::function<void(int)> onPump;
};

// One programmer wired to an in-process board on the virtual clock, with the window's presenter
// between them, so that a test reads what the window would show.
struct Rig {
  explicit Rig(sim::BoardFaults faults = {}) : board(faults) { window.Attach(p); }

  core::VirtualClock clock;
  RecordingHost host;
  ui::WindowPresenter window{host};
  core::Programmer p{window, clock};
  sim::BoardEmulator board;
  sim::EmulatedPort port{clock, board};
  link::ProgrammerLink link{clock, host, port.line()};
  commands::ChipCommands cmd{p, link};
  commands::ImageFiles files{p};

  // Chooses a chip as the device menu does.
  void Select(std::string_view caption) { p.ChooseChip(*core::FindChip(caption)); }
};

inline std::unique_ptr<Rig> MakeRig(sim::BoardFaults faults = {}) {
  return std::make_unique<Rig>(faults);
}

}  // namespace vantorelle::test

// The bytes every operation puts on the wire, and when, against recorded logs: a change that
// only moves code around must leave each of them as it was. VANTORELLE_RECORD_WIRE=1 writes the
// logs that differ anew (after a change that is meant to change the wire) and still fails, so
// that no run passes by recording: review the logs' difference, then run again without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/format.h"
#include "support/rig.h"

#ifndef WIRE_LOGS
#error "WIRE_LOGS names the folder of the recorded logs"
#endif

namespace vantorelle::link {
namespace {

using commands::ChipCommands;

std::string WireLog(const test::Rig& rig) {
  std::string log;
  for (const auto& s : rig.port.sent()) {
    log += core::Format("%lld %02X\n", static_cast<long long>(s.atNs), s.byte);
  }
  return log;
}

void Compare(const std::string& name, const std::string& log) {
  const std::string path = std::string(WIRE_LOGS) + "/" + name + ".log";
  std::stringstream recorded;
  if (std::ifstream in(path, std::ios::binary); in) recorded << in.rdbuf();
  if (recorded.str() == log) return;
  if (std::getenv("VANTORELLE_RECORD_WIRE") != nullptr) {
    std::ofstream(path, std::ios::binary) << log;
    ADD_FAILURE() << name << ": recorded anew in " << path
                  << "; review the difference, then run again without VANTORELLE_RECORD_WIRE";
    return;
  }
  ADD_FAILURE() << name << ": the wire differs from " << path;
}

TEST(Wire, EveryOperationAsRecorded) {
  // What the chip holds before the operation: the pattern of the board's flash, erased, or the
  // buffer's own bytes (what a verify must find).
  enum class Chip { Pattern, Erased, AsBuffer };
  struct Case {
    const char* name;
    core::Outcome (ChipCommands::*handler)();
    int lockMode;
    Chip chip;
  };
  const Case cases[] = {
      {"read", &ChipCommands::Read, 0, Chip::Pattern},
      {"program", &ChipCommands::Program, 2, Chip::Erased},
      {"verify", &ChipCommands::Verify, 0, Chip::AsBuffer},
      {"blank", &ChipCommands::CheckBlank, 0, Chip::Erased},
      {"erase", &ChipCommands::Erase, 0, Chip::Pattern},
      {"id", &ChipCommands::ReadId, 0, Chip::Pattern},
      {"lock", &ChipCommands::WriteLock, 1, Chip::Pattern},
      {"version", &ChipCommands::QueryVersion, 0, Chip::Pattern},
  };
  for (const Case& c : cases) {
    auto rig = test::MakeRig();
    rig->Select("AT89C1051");
    for (std::uint32_t i = 0; i < 1024; ++i) {
      rig->board.flash()[i] = static_cast<std::uint8_t>(i * 13 + 7);
      rig->p.buffer[i] = static_cast<std::uint8_t>(i * 29 + 3);
    }
    rig->p.buffer[5] = 0xA5;  // the escaped data byte
    rig->p.state.dataLength = 1024;
    rig->p.SetLockMode(c.lockMode);
    if (c.chip == Chip::Erased) rig->board.flash().fill(0xFF);
    if (c.chip == Chip::AsBuffer) {
      std::copy(rig->board.flash().begin(), rig->board.flash().begin() + 1024,
                rig->p.buffer.begin());
    }
    const core::Outcome outcome = (rig->cmd.*c.handler)();
    EXPECT_TRUE(outcome.succeeded()) << c.name << ": " << rig->window.model.statusText;
    Compare(c.name, WireLog(*rig));
  }
}

}  // namespace
}  // namespace vantorelle::link

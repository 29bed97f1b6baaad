// The bytes every operation puts on the wire, and when, against recorded logs: a change that
// only moves code around must leave each of them as it was. VANTORELLE_RECORD_WIRE=1 writes the
// logs anew (after a change that is meant to change the wire).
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

std::string WireLog(const test::Rig& rig) {
  std::string log;
  for (const auto& s : rig.port.sent()) {
    log += core::Format("%lld %02X\n", static_cast<long long>(s.atNs), s.byte);
  }
  return log;
}

void Compare(const std::string& name, const std::string& log) {
  const std::string path = std::string(WIRE_LOGS) + "/" + name + ".log";
  if (std::getenv("VANTORELLE_RECORD_WIRE") != nullptr) {
    std::ofstream(path, std::ios::binary) << log;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream recorded;
  recorded << in.rdbuf();
  EXPECT_TRUE(recorded.str() == log) << name << ": the wire differs from " << path;
}

TEST(Wire, EveryOperationAsRecorded) {
  struct Case {
    const char* name;
    void (ChipCommands::*handler)();
    int lockMode;
  };
  const Case cases[] = {
      {"read", &ChipCommands::mnuReadClick, 0},     {"program", &ChipCommands::mnuProgramClick, 2},
      {"verify", &ChipCommands::mnuVerifyClick, 0}, {"blank", &ChipCommands::mnuBlankClick, 0},
      {"erase", &ChipCommands::mnuEraseClick, 0},   {"id", &ChipCommands::GetID_Cick, 0},
      {"lock", &ChipCommands::sbLockBitClick, 1},   {"version", &ChipCommands::Button1Click, 0},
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
    rig->p.rbLock0Click(c.lockMode);
    if (std::string(c.name) == "program" || std::string(c.name) == "blank")
      rig->board.flash().fill(0xFF);
    if (std::string(c.name) == "verify") {
      std::copy(rig->board.flash().begin(), rig->board.flash().begin() + 1024,
                rig->p.buffer.begin());
    }
    (rig->cmd.*c.handler)();
    EXPECT_TRUE(rig->p.outcome.succeeded()) << c.name << ": " << rig->p.model.statusText;
    Compare(c.name, WireLog(*rig));
  }
}

}  // namespace
}  // namespace vantorelle::link

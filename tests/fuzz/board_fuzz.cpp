// libFuzzer target: the board's answers, as the fuzzer makes them, into every chip operation on
// the virtual clock. The input's first bytes choose the operation, the chip and the lock mode;
// the rest is what the board sends, byte by byte, with two control bytes: 0xF0 stands for a
// read that times out, 0xF1 for bytes waiting unasked (dropped by the next look), and 0xF2 X
// for the byte X itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/chip_commands.h"
#include "core/clock.h"
#include "core/device_catalogue.h"
#include "core/programmer.h"
#include "words/status_text.h"

namespace {

using namespace vantorelle;

class FuzzedBoard : public link::SerialPort, public link::StreamNotes {
 public:
  FuzzedBoard(core::VirtualClock& clock, const std::uint8_t* data, std::size_t size)
      : clock_(clock), data_(data), size_(size) {}
  std::optional<core::Failure> open(const std::string&) override { return std::nullopt; }
  std::string configure(std::int32_t readTimeoutMs) override {
    timeoutMs_ = readTimeoutMs;
    return {};
  }
  void restoreLineState() override {}
  void sendByte(std::uint8_t) override { clock_.advanceTo(clock_.now() + 176'400); }
  std::optional<std::uint8_t> readByte() override {
    if (pos_ >= size_ || data_[pos_] == 0xF0 || data_[pos_] == 0xF1) {
      if (pos_ < size_ && data_[pos_] == 0xF0) ++pos_;
      clock_.advanceTo(clock_.now() + std::int64_t{timeoutMs_} * 1'000'000);
      return std::nullopt;
    }
    if (data_[pos_] == 0xF2 && pos_ + 1 < size_) ++pos_;
    return data_[pos_++];
  }
  void close() override {}
  std::size_t discardInput() override {
    if (pos_ >= size_ || data_[pos_] != 0xF1) return 0;
    ++pos_;
    return 1;
  }
  link::StreamNote read(const std::string&) override { return note_; }
  void write(const std::string&, link::StreamNote note) override { note_ = note; }

 private:
  core::VirtualClock& clock_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int32_t timeoutMs_ = 50;
  link::StreamNote note_ = link::StreamNote::None;
};

// Keeps the last status line the operations set.
class StatusHost : public core::NullHost {
 public:
  void statusChanged(const core::Status& s, core::MessageKind) override {
    status = words::StatusText(s);
  }
  std::string status;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const char* const kChips[] = {"AT89C51",   "AT89C52",    "AT89S8252", "AT89S53",
                                       "AT89C1051", "AT89C1051U", "AT89C2051", "AT89C4051"};
  StatusHost host;
  core::VirtualClock clock;
  core::Programmer p(host, clock);
  FuzzedBoard port(clock, data + 3, size - 3);
  port.write({}, static_cast<link::StreamNote>(data[2] % 4));
  link::ProgrammerLink link(p.clock(), p.host(), {port, nullptr, &port});
  commands::ChipCommands commands(p, link);
  p.ChooseChip(*core::FindChip(kChips[data[1] % 8]));
  p.SetLockMode(data[1] / 8 % 4);
  p.state.serialMode = true;
  p.state.dataLength = data[1] / 32 + 1;  // a few bytes: the streams stay short
  using Handler = core::Outcome (commands::ChipCommands::*)();
  static constexpr Handler kOperations[] = {
      &commands::ChipCommands::Read,      &commands::ChipCommands::Program,
      &commands::ChipCommands::Verify,    &commands::ChipCommands::CheckBlank,
      &commands::ChipCommands::Erase,     &commands::ChipCommands::ReadId,
      &commands::ChipCommands::WriteLock, &commands::ChipCommands::QueryVersion,
  };
  (commands.*kOperations[data[0] % 8])();
  // An operation that succeeded on the board's word must have had one.
  if (p.outcome.succeeded() && host.status.empty()) __builtin_trap();
  return 0;
}

/*
 * Joins the serial port interface to the emulated board on a simulated clock: a sent byte reaches
 * the board at once, and a read moves the clock to the reply's time or to the time-out.
 */
#include "sim/emulated_port.h"

namespace vantorelle::sim {

std::optional<core::Failure> EmulatedPort::open(const std::string& path) {
  if (open_ || busyPorts.contains(path)) return core::Failure{path + ": Device or resource busy"};
  open_ = true;
  ++opens_;
  return std::nullopt;
}

void EmulatedPort::sendByte(std::uint8_t byte) {
  if (!open_) return;
  sent_.push_back({byte, clock_.now()});
  board_.receive(byte, clock_.now());
}

std::optional<std::uint8_t> EmulatedPort::readByte() {
  const std::int64_t deadline = clock_.now() + std::int64_t{timeoutMs_} * 1'000'000;
  auto& outbox = board_.outbox();
  // A reply due after the deadline stays queued for a later read; a closed port uses up the
  // time-out as well.
  if (!open_ || outbox.empty() || outbox.front().readyAtNs > deadline) {
    clock_.advanceTo(deadline);
    return std::nullopt;
  }
  clock_.advanceTo(outbox.front().readyAtNs);
  const std::uint8_t byte = outbox.front().byte;
  outbox.pop_front();
  return byte;
}

std::size_t EmulatedPort::discardInput() {
  auto& outbox = board_.outbox();
  std::size_t dropped = 0;
  // Replies stamped later than now, such as an erase verdict under way, stay queued.
  while (open_ && !outbox.empty() && outbox.front().readyAtNs <= clock_.now()) {
    outbox.pop_front();
    ++dropped;
  }
  return dropped;
}

void EmulatedPort::close() {
  open_ = false;
  board_.disconnect();
}

std::string EmulatedPort::sentText() const {
  std::string text;
  text.reserve(sent_.size());
  for (const auto& s : sent_) text += static_cast<char>(s.byte);
  return text;
}

}  // namespace vantorelle::sim

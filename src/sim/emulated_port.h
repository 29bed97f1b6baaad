#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "link/serial_port.h"
#include "sim/board_emulator.h"

namespace vantorelle::sim {

// The board emulator as a serial port on the virtual clock: tests see every byte on the wire,
// and a silent board's time-outs cost no wall time. The board answers on every path. It keeps
// the note of a stream left open as well, as the system's runtime folder keeps it for a real
// port.
class EmulatedPort : public link::SerialPort, public link::StreamNotes {
 public:
  EmulatedPort(core::VirtualClock& clock, BoardEmulator& board) : clock_(clock), board_(board) {}

  std::optional<core::Failure> open(const std::string& path) override;
  std::string configure(std::int32_t readTimeoutMs) override {
    timeoutMs_ = readTimeoutMs;
    return {};
  }
  void restoreLineState() override { timeoutMs_ = 0; }
  void sendByte(std::uint8_t byte) override;
  std::optional<std::uint8_t> readByte() override;
  void close() override;
  std::size_t discardInput() override;
  // The note of a stream left open, whatever the path; share one between two ports to stand
  // for two program runs.
  link::StreamNote streamNote() const { return *streamNote_; }
  void noteStream(link::StreamNote note) {
    *streamNote_ = note;
    noteChanges_.push_back({sent_.size(), note});
  }
  link::StreamNote read(const std::string& /*path*/) override { return streamNote(); }
  // The port as a line that keeps its notes here; its names open as written.
  link::PortLine line() { return {*this, nullptr, this}; }
  void write(const std::string& /*path*/, link::StreamNote note) override { noteStream(note); }
  // Every change of the note, with the number of bytes sent before it: what a run killed after
  // any byte left behind.
  struct NoteChange {
    std::size_t afterBytes;
    link::StreamNote note;
  };
  const std::vector<NoteChange>& noteChanges() const { return noteChanges_; }
  void shareStreamNote(link::StreamNote* note) { streamNote_ = note; }

  // Every byte the program sent, and when (virtual nanoseconds).
  struct Sent {
    std::uint8_t byte;
    std::int64_t atNs;
  };
  const std::vector<Sent>& sent() const { return sent_; }
  std::string sentText() const;
  void clearSent() { sent_.clear(); }

  bool isOpen() const { return open_; }
  int opens() const { return opens_; }
  // Paths that fail to open, as if another program held them.
  std::set<std::string> busyPorts;

 private:
  core::VirtualClock& clock_;
  BoardEmulator& board_;
  std::vector<Sent> sent_;
  std::vector<NoteChange> noteChanges_;
  std::int32_t timeoutMs_ = 0;
  bool open_ = false;
  int opens_ = 0;
  link::StreamNote ownNote_ = link::StreamNote::None;
  link::StreamNote* streamNote_ = &ownNote_;
};

}  // namespace vantorelle::sim

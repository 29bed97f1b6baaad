#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorelle::core {

// What a command did, besides the status messages it showed. The command sets it where it shows
// its final message; a command made of steps ends with the outcome of its last step.
enum class Result {
  None,       // nothing ran to an end (or the command has no outcome of its own)
  Succeeded,  // the final "OK" is true
  Failed,     // the board, the chip or a file said no, or did not answer
  Cancelled,  // Cancel (or a signal) stopped it
  Refused,    // it did not start: no device, nothing loaded, another operation running
};

// Why a command failed, where the status text alone does not say it.
enum class Cause {
  None,
  PortNotOpened,  // the device would not open: detail holds the path and the system's reason
  NoBoardAnswer,  // not one byte came back during the handshake
  FirmwareCheck,  // the board answered, but not with the firmware check string
  BoardNotReady,  // no ready byte after the handshake or the chip setup
  StreamStopped,  // the board went quiet inside a byte stream: detail holds the address
  Mismatch,       // a byte read back differed from the buffer: detail holds the address
  ByteRefused,    // the board refused a programmed byte: detail holds the address
  NotBlank,
  NoVerdict,             // an erase got neither 'a' nor 'f'
  BoardRefused,          // an erase or lock write the board reported as failed
  File,                  // a file could not be opened, read or written: detail says what and why
  NoAnswer,              // a command's answer, or part of it, did not come: detail is the path
  OutOfStep,             // bytes came that no exchange asked for: detail is the path
  Surplus,               // inside a stream, more than one byte came for one request: detail is
                         // the path
  StoppedBeforeWriting,  // a stop came before the exchange that would have changed the chip:
                         // detail is what it would have done ("erased", "written", "locked")
};

// The cause as the command line's log and JSON name it: "none", "port-not-opened", ...
inline const char* CauseName(Cause cause) {
  switch (cause) {
    case Cause::None:
      return "none";
    case Cause::PortNotOpened:
      return "port-not-opened";
    case Cause::NoBoardAnswer:
      return "no-board-answer";
    case Cause::FirmwareCheck:
      return "firmware-check";
    case Cause::BoardNotReady:
      return "board-not-ready";
    case Cause::StreamStopped:
      return "stream-stopped";
    case Cause::Mismatch:
      return "mismatch";
    case Cause::ByteRefused:
      return "byte-refused";
    case Cause::NotBlank:
      return "not-blank";
    case Cause::NoVerdict:
      return "no-verdict";
    case Cause::BoardRefused:
      return "board-refused";
    case Cause::File:
      return "file";
    case Cause::NoAnswer:
      return "no-answer";
    case Cause::OutOfStep:
      return "out-of-step";
    case Cause::Surplus:
      return "surplus";
    case Cause::StoppedBeforeWriting:
      return "stopped-before-writing";
  }
  return "unknown";
}

// The three signature bytes the Electronic ID exchange read.
struct ChipSignature {
  std::uint8_t manufacturer = 0;
  std::uint8_t device = 0;
  std::uint8_t third = 0;
  friend bool operator==(const ChipSignature&, const ChipSignature&) = default;
};

// A byte the chip holds that differs from the buffer's.
struct Mismatch {
  std::uint32_t address = 0;
  std::uint8_t chip = 0;
  std::uint8_t buffer = 0;
  friend bool operator==(const Mismatch&, const Mismatch&) = default;
};

// What a command did: its result, the cause of a failure, and what it found. Every chip
// operation returns one; the window shows it in its own words, the command line builds its
// lines, JSON and log rows from it.
struct Outcome {
  Result result = Result::None;
  Cause cause = Cause::None;
  std::string detail = {};
  // The address a failure names: the first byte that differed, was refused, was not blank, or
  // where the board went quiet or said too much inside a stream.
  std::optional<std::uint32_t> address = {};
  // What the chip and the buffer hold at a differing or refused address.
  std::optional<Mismatch> mismatch = {};
  // The signature an Electronic ID read.
  std::optional<ChipSignature> signature = {};
  // The firmware version the board reported.
  std::optional<std::string> boardVersion = {};

  bool succeeded() const { return result == Result::Succeeded; }
};

}  // namespace vantorelle::core

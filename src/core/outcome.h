#pragma once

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

struct Outcome {
  Result result = Result::None;
  Cause cause = Cause::None;
  std::string detail;

  bool succeeded() const { return result == Result::Succeeded; }
};

}  // namespace vantorelle::core

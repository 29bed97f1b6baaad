#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vantorelle::core {

// Every fixed message of the status line, by what it says; the front ends word them (words/).
enum class Said : std::int32_t {
  Text,  // a text a front end made itself: Status::name is all of it
  // Refusals before an operation starts.
  SelectDevice,
  NothingToProgram,
  NothingToCompare,
  CannotCheck,
  CannotErase,
  MoveRefused,  // value: the buffer's last address
  // What an operation is doing: the progress display's captions.
  ReadingChip,
  VerifyingChip,
  ProgrammingChip,
  CheckingBlank,
  ErasingChip,
  // The board and its line.
  CannotOpenPort,  // name: the port as the user knows it
  LeftInStream,
  ChecksumErrorKorvo,
  CannotCommunicate,
  Communicating,
  StreamStopped,  // value: the address
  Surplus,        // value: the address
  NoAnswerTo,     // name: the command
  OutOfTurn,      // name: the command
  HardwareError,
  // Stops.
  Interrupted,
  Cancelled,
  CancelledBeforeWriting,  // name: what the stop spared ("erased", "written", "locked")
  // What an operation came to.
  ChipRead,
  Difference,  // value: the address; chipByte and bufferByte
  Verified,
  Programmed,
  ProgrammedAndLocked,
  NotBlank,
  Blank,
  Erased,
  EraseFailed,
  EraseAnswered,  // value: the board's answer
  LockBitsWritten,
  LockBitsFailed,
  // Files.
  HexLoaded,
  SRecordLoaded,
  EepLoaded,
  BinaryLoaded,
  HexReadError,
  EepReadError,
  HexChecksumError,
  EepChecksumError,
  SRecordReadError,
  DataBeyondBuffer,  // value: the address
  FileOpenError,
  FileReadError,
  FileWriteError,
  WriteIncomplete,
  DiskFullOldKept,
  DiskFull,
};

// A status message as a value: what it says and what it names.
struct Status {
  Said said = Said::Text;
  std::string name = {};      // a port, a command, what a stop spared; for Said::Text the text
  std::uint64_t value = 0;    // an address, a limit, a byte the board answered
  std::uint8_t chipByte = 0;  // a difference: what the chip holds, and the buffer
  std::uint8_t bufferByte = 0;

  Status(Said s) : said(s) {}  // NOLINT: a message that names nothing is its word alone
  Status(Said s, std::string n) : said(s), name(std::move(n)) {}
  Status(Said s, std::uint64_t v) : said(s), value(v) {}
  // A text of a front end's own, shown as it is.
  static Status Verbatim(std::string text) { return {Said::Text, std::move(text)}; }
  friend bool operator==(const Status&, const Status&) = default;
};

}  // namespace vantorelle::core

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commands/chip_session.h"
#include "core/device_catalogue.h"
#include "core/failure.h"
#include "line/line_run.h"

namespace vantorelle::line {

// What the chip in a socket answered to the Electronic ID exchange.
enum class SocketChip {
  Chosen,  // the chosen chip's codes
  Empty,   // no chip answers: 0xFF 0xFF (an empty socket) or 0x00 0x00 (a chip turned round)
  Other,   // another chip's codes, or codes of no chip
  Unread,  // the exchange failed: the session's outcome says why
};

struct SocketCheck {
  SocketChip chip = SocketChip::Unread;
  core::SignatureCodes codes;
  std::string signature;  // the three codes as the log writes them ("1E21FF"), once read
};

// Reads the chip's signature and compares its codes with the chosen chip's.
SocketCheck CheckSocket(commands::ChipSession& session);

// Gives the chip the run's next number and writes it into the image: the number, or why the
// chip gets none (its field outside the chip, the store unwritable, the numbers run out).
core::Expected<std::uint64_t> NumberChip(commands::ChipSession& session, LineRun& run,
                                         const SerialField& field, const std::string& board);

// How a socket's chip is written.
struct ChipPlan {
  bool checkSignature = true;  // nothing is written to a chip that is not the chosen one
  bool erase = false;
  // Asked between two steps: a stop ends the chip there, before the next step writes.
  std::function<bool()> stopRequested;
  // The chip's number was written into its image, before the board is written.
  std::function<void(std::uint64_t)> numbered;
};

// Where a chip's run ended.
enum class ChipEnd {
  Written,        // the board steps ran: the session's outcome says how they went
  EraseFailed,    // the erase did not succeed (the outcome says why); nothing was programmed
  SocketRefused,  // the signature check refused the chip (the socket check says why)
  NoNumber,       // the chip got no number (numberFailure says why); nothing was written
  Stopped,        // a stop between two steps
};

struct ChipRun {
  ChipEnd end = ChipEnd::Written;
  SocketCheck socket;
  std::optional<std::uint64_t> serial;  // the number the chip was given, to be settled
  std::optional<core::Failure> numberFailure;
};

// One chip of a production run on one socket, the same for every front end: the signature
// check, the chip's number (when the run numbers its chips), the erase, then programming with
// its verify and lock bits. The chip's image, lock mode and port are the session's already.
// The caller settles the number (LineRun::settle) once it knows how the chip went, and writes
// the chip's record.
ChipRun RunChip(commands::ChipSession& session, LineRun* run, const SerialField* field,
                const std::string& board, const ChipPlan& plan);

// What a stop left of the chip, as its record and its line name it.
enum class StopLeft { NothingWritten, Erased, PartlyWritten, NotVerified, NotLocked };
StopLeft WhatTheStopLeft(const core::ProgrammerState& state, bool erased);
const char* StopCauseName(StopLeft left);

// A chip's result and cause as its record names them ("ok", "failed", ...; "none",
// "mismatch", "stopped-after-erase", "empty-socket", ...). erase: the run erased the chip
// first; emptySocket: no chip answered in the socket.
const char* ResultName(core::Result result);
const char* RecordCause(core::Result result, const core::Outcome& outcome,
                        const core::ProgrammerState& state, bool erase, bool emptySocket);

}  // namespace vantorelle::line

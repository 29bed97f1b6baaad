/*
 * Takes one chip in a socket through signature check, serial number, erase and programming, and
 * turns the result into the words a record holds. RunChip ends at the first step that is refused
 * or fails and says in its ChipRun where that was; how programming itself went is read from the
 * session's outcome. Afterwards WhatTheStopLeft and RecordCause work from the programmer's state
 * and that outcome.
 */
#include "line/chip_run.h"

#include "core/format.h"

namespace vantorelle::line {

SocketCheck CheckSocket(commands::ChipSession& session) {
  SocketCheck check;
  session.chip.ReadId();
  // A failed exchange returns the check as it was built: Unread, with the signature text empty.
  if (!session.outcome().succeeded()) return check;
  const auto& s = session.state();
  check.codes = {s.signatureManufacturer, s.signatureDevice};
  check.signature = core::Format("%02X%02X%02X", s.signatureManufacturer, s.signatureDevice,
                                 s.signatureThirdByte);
  const auto chosen = core::FindChip(s.deviceName);
  // Both patterns of an empty socket are tested before the chosen chip's codes. A device name the
  // catalogue does not know ends in Other, so RunChip refuses it.
  if (check.codes == core::SignatureCodes{0xFF, 0xFF} ||
      check.codes == core::SignatureCodes{0x00, 0x00}) {
    check.chip = SocketChip::Empty;
  } else if (chosen && chosen->signature == check.codes) {
    check.chip = SocketChip::Chosen;
  } else {
    check.chip = SocketChip::Other;
  }
  return check;
}

core::Expected<std::uint64_t> NumberChip(commands::ChipSession& session, LineRun& run,
                                         const SerialField& field, const std::string& board) {
  const auto& s = session.state();
  // Checked before a number is taken, so a field outside the chip uses none up. In a buffer of
  // 4096 bytes, 4 bytes at 4092 end at 4096 and fit; at 4093 they end at 4097 and are refused.
  if (std::uint64_t{field.address} + field.size > s.bufferSize)
    return core::Failure{FieldOutsideText(field, s.deviceName, s.bufferSize)};
  auto number = run.take(board);
  if (!number) return number;
  session.Patch(field.address, EncodeSerial(*number, field));  // inside the chip: checked above
  return number;
}

ChipRun RunChip(commands::ChipSession& session, LineRun* run, const SerialField* field,
                const std::string& board, const ChipPlan& plan) {
  ChipRun r;
  const auto stopped = [&] { return plan.stopRequested && plan.stopRequested(); };
  if (plan.checkSignature) {
    r.socket = CheckSocket(session);
    if (r.socket.chip != SocketChip::Chosen) {
      r.end = ChipEnd::SocketRefused;
      return r;
    }
  }
  // A stop here comes before NumberChip, so it costs the run no number.
  if (stopped()) {
    r.end = ChipEnd::Stopped;
    return r;
  }
  if (run != nullptr && field != nullptr && run->numbered()) {
    auto number = NumberChip(session, *run, *field, board);
    if (!number) {
      r.end = ChipEnd::NoNumber;
      r.numberFailure = number.failure();
      return r;
    }
    // Set before the erase, so the caller still finds the number to settle when the erase fails or
    // a stop follows it.
    r.serial = *number;
    if (plan.numbered) plan.numbered(*number);
  }
  if (plan.erase) {
    session.chip.Erase();
    if (!session.outcome().succeeded()) {
      r.end = ChipEnd::EraseFailed;
      return r;
    }
    if (stopped()) {
      r.end = ChipEnd::Stopped;
      return r;
    }
  }
  session.chip.Program();
  r.end = ChipEnd::Written;
  return r;
}

// The stages are asked from the last one back and the first match wins: a changed chip with
// neither flag set and writtenEnd at 100 is PartlyWritten.
StopLeft WhatTheStopLeft(const core::ProgrammerState& s, bool erased) {
  if (!s.chipChanged) return StopLeft::NothingWritten;
  // The lock write is the last step of program: what came before it was verified.
  if (s.verifiedWhole) return StopLeft::NotLocked;
  // Every byte of the stream acknowledged: the chip holds the image, unverified.
  if (s.programmedWhole) return StopLeft::NotVerified;
  // No byte of a stream went out: the erase (of program -e) is all that changed the chip.
  if (s.writtenEnd == 0) return erased ? StopLeft::Erased : StopLeft::NothingWritten;
  return StopLeft::PartlyWritten;
}

const char* StopCauseName(StopLeft left) {
  switch (left) {
    case StopLeft::NothingWritten:
      return "stopped-nothing-written";
    case StopLeft::Erased:
      return "stopped-after-erase";
    case StopLeft::PartlyWritten:
      return "stopped-partly-written";
    case StopLeft::NotVerified:
      return "stopped-not-verified";
    case StopLeft::NotLocked:
      return "stopped-before-lock";
  }
  return "stopped-partly-written";
}

const char* ResultName(core::Result result) {
  switch (result) {
    case core::Result::Succeeded:
      return "ok";
    case core::Result::Failed:
      return "failed";
    case core::Result::Cancelled:
      return "cancelled";
    case core::Result::Refused:
      return "refused";
    case core::Result::None:
      break;
  }
  return "failed";
}

// The first test that applies decides: an empty socket outranks the outcome's own cause, and a
// failure that carries no cause becomes "precheck".
const char* RecordCause(core::Result result, const core::Outcome& outcome,
                        const core::ProgrammerState& state, bool erase, bool emptySocket) {
  if (result == core::Result::Succeeded) return "none";
  if (emptySocket) return "empty-socket";
  // A stop names what it left of the chip, as the stop's line does.
  if (result == core::Result::Cancelled) return StopCauseName(WhatTheStopLeft(state, erase));
  if (outcome.cause != core::Cause::None) return core::CauseName(outcome.cause);
  if (result == core::Result::Refused) return "refused";
  return "precheck";
}

}  // namespace vantorelle::line

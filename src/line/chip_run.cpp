#include "line/chip_run.h"

#include "core/format.h"

namespace vantorelle::line {

SocketCheck CheckSocket(commands::ChipSession& session) {
  SocketCheck check;
  session.chip.ReadId();
  if (!session.outcome().succeeded()) return check;
  const auto& s = session.state();
  check.codes = {s.signatureManufacturer, s.signatureDevice};
  check.signature = core::Format("%02X%02X%02X", s.signatureManufacturer, s.signatureDevice,
                                 s.signatureThirdByte);
  const auto chosen = core::FindChip(s.deviceName);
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

}  // namespace vantorelle::line

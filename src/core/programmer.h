#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/chip_work.h"
#include "core/clock.h"
#include "core/device_catalogue.h"
#include "core/host.h"
#include "core/message_kind.h"
#include "core/outcome.h"
#include "core/programmer_state.h"

namespace vantorelle::core {

// The one programmer of a process: its state and its chip buffer, what its commands do to them,
// and the outcome of the last command. It holds nothing of a window: what it shows goes to its
// host as events. main creates it once; tests create their own.
class Programmer {
 public:
  Programmer(Host& host, Clock& clock);
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  ProgrammerState state;
  ChipBuffer buffer{};  // 0x00 until start-up clears it
  // The outcome of the last command that has one; each such command starts from None.
  Outcome outcome;

  Host& host() { return host_; }
  Clock& clock() { return clock_; }

  // The chip image of the selected device: the first bufferSize bytes.
  std::span<const std::uint8_t> image() const { return {buffer.data(), state.bufferSize}; }

  // Outcomes: a command clears the last one when it starts and sets its own where it shows its
  // final message.
  void BeginOutcome() { outcome = {}; }
  // What a command found (an address, a signature, a version) stays with its result.
  void SetOutcome(Result result, Cause cause = Cause::None, std::string detail = {}) {
    outcome.result = result;
    outcome.cause = cause;
    outcome.detail = std::move(detail);
  }

  // Status, progress and refresh.
  void Message(const Status& status, MessageKind kind);
  // The closing message of a programming run that went well, with what it did.
  void ProgrammedMessage(std::uint32_t bytes, std::int32_t lockMode);
  // Opens the progress display of an operation, and shows its caption as a message.
  void SetProcessGauge(ChipWork work, std::uint32_t maxValue);
  // Moves the gauge and lets pending window events run: the per-byte step of the chip loops.
  void StepGauge(std::uint32_t value) {
    host_.progressMoved(value);
    host_.pumpEvents();
  }
  // Cancel: the running operation stops at its next step.
  void RequestCancel() { state.cancelRequested = true; }
  // Shows the state anew (the window's refresh) and repaints the buffer views.
  void winstat();

  // Buffer and checksum.
  void SetChecksumKind(std::int32_t index);
  // Every byte of the buffer set to one value: 0xFF (an erased chip's) or 0x00.
  void ClearBuffer(std::uint8_t value);
  void InvertData();
  void SwapBytePairs();
  // Copies size bytes from address a to address b (overlap allowed). Refused, with a warning,
  // when either block leaves the buffer; true when the bytes moved.
  bool MoveBlock(std::uint32_t a, std::uint32_t b, std::uint32_t size);

  // Device catalogue and selection.
  void ChooseChip(const ChipRow& entry);  // any entry of the device menu chosen
  void SelectDevice(DeviceTag tag, std::string_view name);
  void SetBufferSize(std::uint32_t size);
  void SetLockMode(std::int32_t mode);
  // The port list's entry by its index: COM1 to COM4 set the port number, any other entry
  // (or none, -1) leaves it.
  void ChoosePort(std::int32_t index);

  // The failure report of the file readers and writers and of the chip mismatch reports:
  // a kind-1 message, then the adapter reset. The outcome becomes a failure with the cause and
  // detail given.
  void ReportFailure(const Status& status, Cause cause = Cause::File, std::string detail = {});
  void ShowFileInCaption(std::string_view path) { host_.fileShown(path); }
  // The parallel-port adapter's idle state: only its pause remains on this system.
  void AdapterReset();

 private:
  Host& host_;
  Clock& clock_;
};

}  // namespace vantorelle::core

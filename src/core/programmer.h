#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/device_catalogue.h"
#include "core/host.h"
#include "core/outcome.h"
#include "core/programmer_state.h"
#include "core/window_model.h"

namespace vantorelle::core {

// The one programmer of a process: its state, its chip buffer and the window model that its
// commands write into. main creates it once; tests create their own.
class Programmer {
 public:
  Programmer(Host& host, Clock& clock);
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  ProgrammerState state;
  ChipBuffer buffer{};  // 0x00 until start-up clears it
  WindowModel model;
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
  void Message(std::string_view text, MessageKind kind);
  void SetProcessGauge(std::string_view caption, std::uint32_t maxValue, Rgb barColour);
  // Moves the gauge and lets pending window events run: the per-byte step of the chip loops.
  void StepGauge(std::uint32_t value) {
    model.progress.value = value;
    host_.progressMoved(value);
    host_.pumpEvents();
  }
  // Cancel: the running operation stops at its next step.
  void RequestCancel() { state.cancelRequested = true; }
  void winstat();

  // Buffer and checksum.
  void UpdateChecksum();
  void SetChecksumKind(std::int32_t index);
  // Every byte of the buffer set to one value: 0xFF (an erased chip's) or 0x00.
  void ClearBuffer(std::uint8_t value);
  void InvertData();
  void SwapBytePairs();

  // Device catalogue and selection.
  void ChooseChip(const ChipRow& entry);  // any entry of the device menu chosen
  void SelectDevice(DeviceTag tag, std::string_view name);
  void SetBufferSize(std::uint32_t size);
  void SetLockMode(std::int32_t mode);

  // The panels that show or take what no exchange reads: the Electronic ID panel's close, the
  // "Read Lock bit chip" panel, and the lock-mode list panel, which no command shows.
  void CloseIdPanel() { model.idPanel.visible = false; }
  void ShowReadLockPanel();
  void CloseReadLockPanel() { model.pRdLBVisible = false; }
  void ChooseListedLockMode(std::int32_t index);
  void ApplyListedLockMode();
  void CloseLockModePanel() { model.pdLockBitVisible = false; }
  void SetPortIndex(std::int32_t index);

  // Move block A to B.
  void OpenMovePanel();
  void CloseMovePanel() { model.move.visible = false; }  // closes the Move panel
  void EditMoveField(std::int32_t tag, std::string_view text);
  void LeaveMoveField(std::int32_t tag);
  void MoveBlock();

  // The failure report of the file readers and writers and of the chip mismatch reports:
  // a kind-1 message, then the adapter reset. The outcome becomes a failure with the cause and
  // detail given.
  void ReportFailure(std::string_view text, Cause cause = Cause::File, std::string detail = {});
  void ShowFileInCaption(std::string_view path);
  // The parallel-port adapter's idle state: only its pause remains on this system.
  void AdapterReset();

 private:
  struct MoveField {
    std::string* text = nullptr;
    std::uint32_t* value = nullptr;
  };
  MoveField MoveFieldOf(std::int32_t tag);

  Host& host_;
  Clock& clock_;
};

}  // namespace vantorelle::core

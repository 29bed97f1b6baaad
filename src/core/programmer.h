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
  void SetOutcome(Result result, Cause cause = Cause::None, std::string detail = {}) {
    outcome = {result, cause, std::move(detail)};
  }

  // Status, progress and refresh.
  void Message(std::string_view text, std::int32_t kind);
  void SetProcessGauge(std::string_view caption, std::uint32_t maxValue, Rgb barColour);
  // Moves the gauge and lets pending window events run: the per-byte step of the chip loops.
  void StepGauge(std::uint32_t value) {
    model.progress.value = value;
    host_.pumpEvents();
  }
  void btnCancelClick() { state.cancelRequested = true; }
  void winstat();

  // Buffer and checksum.
  void UpdateChecksum();
  void cbCheckTypeChange(std::int32_t index);
  void ClearBuf(std::int32_t value);
  void Clear1Click(std::int32_t tag);
  void InvertDATA1Click();
  void Swapbyte1Click();

  // Device catalogue and selection.
  void AT89C51_Click(const DeviceMenuEntry& entry);  // any entry of the device menu chosen
  void SelectDevice(DeviceTag tag, std::string_view name);
  void SetBufferSize(std::uint32_t size);
  void rbLock0Click(std::int32_t tag);
  void cbPortChange(std::int32_t index);

  // Move block A to B.
  void MoveAtoBaddress1Click();
  void Button15Click() { model.move.visible = false; }  // closes the Move panel
  void edAdrs_AChange(std::int32_t tag, std::string_view text);
  void edAdrs_A_exit(std::int32_t tag);
  void btnMoveABClick();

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

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/chip_commands.h"
#include "commands/image_files.h"
#include "core/clock.h"
#include "core/device_catalogue.h"
#include "core/host.h"
#include "core/message_kind.h"
#include "core/outcome.h"
#include "core/programmer.h"
#include "core/programmer_state.h"
#include "link/programmer_link.h"
#include "link/serial_port.h"
#include "settings/settings_store.h"

namespace vantorelle::commands {

// One board's chip work, built once by the window and by the command line: the programmer's
// state, buffer and outcome, the link to the board on a port, the chip commands over it and
// the image files. The caller reads the state, the image and the outcome; it changes them only
// through the choices below and the commands, never field by field.
class ChipSession {
 public:
  ChipSession(core::Host& host, core::Clock& clock, link::PortLine line);
  ChipSession(const ChipSession&) = delete;
  ChipSession& operator=(const ChipSession&) = delete;

  const core::ProgrammerState& state() const { return programmer_.state; }
  // The programmer itself, for the window alone: its handlers, views and settings work on the
  // state and the buffer directly. The command line never takes it.
  core::Programmer& programmer() { return programmer_; }
  // The outcome of the last command that has one.
  const core::Outcome& outcome() const { return programmer_.outcome; }
  // The chip image of the chosen chip: its first bufferSize bytes.
  std::span<const std::uint8_t> image() const { return programmer_.image(); }

  // The stored settings applied in their order; the error text of a value of the wrong type.
  std::optional<std::string> ApplySettings(const settings::SettingsStore* store);
  void ChooseChip(const core::ChipRow& entry) { programmer_.ChooseChip(entry); }
  // COM1 to COM4 by index 0 to 3.
  void ChoosePort(std::int32_t index) { programmer_.ChoosePort(index); }
  void SetLockMode(std::int32_t mode) { programmer_.SetLockMode(mode); }
  // Every byte of the buffer set to 0xFF (an erased chip's) or 0x00.
  void ClearBuffer(std::uint8_t value) { programmer_.ClearBuffer(value); }
  void Message(const core::Status& status, core::MessageKind kind) {
    programmer_.Message(status, kind);
  }
  // The running operation stops at its next step.
  void RequestCancel() { programmer_.RequestCancel(); }
  // Writes bytes into the image at address (the whole run inside the chip's size, else
  // nothing and false) and stretches the data length over them: a serial number's field.
  bool Patch(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // A new chip in the socket: nothing written to it yet.
  void ForgetChipChanged() {
    programmer_.state.chipChanged = false;
    programmer_.state.writtenEnd = 0;
    programmer_.state.programmedWhole = programmer_.state.verifiedWhole = false;
  }
  // The failure's detail as the caller names things (a copy of standard input by "-").
  void RenameInDetail(const std::string& from, const std::string& to);

 private:
  core::Programmer programmer_;

 public:
  link::ProgrammerLink link;
  ChipCommands chip;
  ImageFiles files;
};

// What loading a file for a chip came to, the file alone (no board, nothing shown).
struct ImageLoad {
  core::Outcome outcome;         // the load's: a failure's detail says what and why
  std::uint32_t dataLength = 0;  // 0 when the file holds no data
  std::uint64_t imageEnd = 0;    // how far the file's data reach, perhaps past the chip
};
ImageLoad LoadForChip(const std::string& path, files::InputFormat format,
                      const core::ChipRow& chip);

}  // namespace vantorelle::commands

/*
 * Plays the board's side of the serial protocol: a state machine takes the program's bytes one at
 * a time and queues answers, each stamped with the time it becomes readable. At rest, bytes
 * collect until a line feed runs them as a command; a read or program command changes the mode,
 * and later bytes are then acknowledgements or data until the stream ends. Answers pass through
 * one sender that applies silence, cuts, delay and garbage. The caller supplies the time.
 */
#include "sim/board_emulator.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/device_catalogue.h"
#include "core/format.h"
#include "link/protocol.h"

namespace vantorelle::sim {

using link::AckByte;
using link::BoardFailed;
using link::BoardReady;
using link::ByteRefused;
using link::EraseWorking;
using link::EscapeByte;
using link::EscapeLapseMs;
using link::FirmwareCheckString;
using link::LineFeed;
using link::UnknownCommand;
namespace word = link::word;

BoardEmulator::BoardEmulator(BoardFaults faults) : faults_(faults) {
  flash_.fill(0xFF);
}

// The budget is tested before it is lowered: a budget of 2 lets two bytes out, and the third sets
// silenced_, which disconnect() does not reset.
void BoardEmulator::Send(std::uint8_t byte, std::int64_t at) {
  if (faults_.silent || Stopped()) return;
  if (replyBudget_ && (*replyBudget_)-- <= 0) {
    silenced_ = true;
    return;
  }
  at += faults_.replyDelayNs;
  if (faults_.garbage) byte = static_cast<std::uint8_t>(random_());
  outbox_.push_back({byte, at});
}

// Called before the answer is sent, so flood bytes queue ahead of it and a stopAfter of 5 leaves
// the fifth streamed byte unanswered. The count runs on across streams, and the equality test lets
// the flood happen once.
void BoardEmulator::Streamed(std::int64_t now) {
  if (faults_.floodAfter && streamed_ == *faults_.floodAfter) {
    for (std::size_t i = 0; i < FloodBytes; ++i) Send('a', now);
  }
  ++streamed_;
}

void BoardEmulator::SendText(std::string_view text, std::int64_t now) {
  if (text.empty()) return;
  Send(static_cast<std::uint8_t>(text.front()), now);
  pendingText_ = std::string(text.substr(1));
}

// Ends the session only: flash, lock mode, chosen device and the turn of the next "Vers" survive,
// as on a board that keeps its power.
void BoardEmulator::disconnect() {
  outbox_.clear();
  mode_ = Mode::Command;
  command_.clear();
  pendingText_.clear();
  escape_ = false;
}

void BoardEmulator::StatusRequest(std::int64_t now) {
  pendingText_.clear();
  Send(faults_.notReady ? 'n' : BoardReady, now);
}

void BoardEmulator::receive(std::uint8_t byte, std::int64_t now) {
  switch (mode_) {
    case Mode::Program:
      ProgramByte(byte, now);
      return;
    case Mode::ReadStream:
      if (byte == AckByte) {
        Streamed(now);
        // The 'c' after the byte of address 65535 makes address_ 65536: it ends the stream and
        // gets no answer.
        if (++address_ < FlashSize) {
          Send(lockMode_ >= 2 ? 0xFF : flash_[address_], now);
        } else {
          mode_ = Mode::Command;
        }
      } else if (byte == LineFeed) {
        mode_ = Mode::Command;
        StatusRequest(now);
      }
      return;
    case Mode::Command:
      break;
  }
  if (!faults_.firmware.restCollects) {
    // The end-of-data marker at rest starts afresh: a command that a program cut off is
    // dropped, and the next "Vers" brings the version text.
    const bool afterEscape = std::exchange(escapeAtRest_, byte == EscapeByte);
    // Only an adjacent pair counts, since each byte at rest overwrites escapeAtRest_; the 0xA5
    // itself is then dropped by the range check below.
    if (afterEscape && byte == 0x00) {
      command_.clear();
      pendingText_.clear();
      nextVersIsVersion_ = true;
      return;
    }
    if (byte != LineFeed && (byte < 0x20 || byte >= 0x7F)) return;  // never part of a command
  }
  if (byte == LineFeed) {
    if (command_.empty()) {
      if (++lineFeedsInARow_ >= 4) nextVersIsVersion_ = true;
      StatusRequest(now);
    } else {
      const std::string command = std::move(command_);
      command_.clear();
      // Silenced before Execute, so the command still takes effect but its answer is dropped.
      if (faults_.silentAfter && command == *faults_.silentAfter) silenced_ = true;
      if (faults_.cutReply && command == faults_.cutReply->first)
        replyBudget_ = faults_.cutReply->second;
      // A command it does not know is no command: its line feed counts as one in a row.
      if (Execute(command, now)) {
        lineFeedsInARow_ = 0;
      } else if (++lineFeedsInARow_ >= 4) {
        nextVersIsVersion_ = true;
      }
    }
    return;
  }
  lineFeedsInARow_ = 0;
  // A 'c' asks for more text only when no command has begun; inside one it is an ordinary
  // character.
  if (byte == AckByte && command_.empty()) {
    if (!pendingText_.empty()) {
      const char next = pendingText_.front();
      pendingText_.erase(0, 1);
      Send(static_cast<std::uint8_t>(next), now);
    }
    return;
  }
  if (command_.size() < 32) command_ += static_cast<char>(byte);
}

std::string BoardEmulator::DefaultSignature() const {
  // The chip the board was set up for answers with its own signature; the first of the rows
  // that share a setup (the AT89C1051 and 1051U) stands for them.
  for (const auto& chip : core::Mcs51Chips()) {
    if (chip.deviceCommand != link::CommandLine(device_)) continue;
    if (core::SizeCommandValue(chip.sizeCommand) != sizeValue_) continue;
    return core::Format("%02X%02XFF", chip.signature.manufacturer, chip.signature.device);
  }
  return "FFFFFF";
}

bool BoardEmulator::Execute(const std::string& command, std::int64_t now) {
  if (command == word::Version) {
    Send(BoardReady, now);
    if (nextVersIsVersion_) {
      SendText(Version, now);
    } else {
      std::string check(FirmwareCheckString);
      if (faults_.badCheck) check.back() = static_cast<char>(check.back() == '0' ? '1' : '0');
      // Unlike the version text, the check string waits whole for the first 'c'; only the 'a' goes
      // out now.
      pendingText_ = check;
    }
    nextVersIsVersion_ = !nextVersIsVersion_;
  } else if (command == word::Signature) {
    Send(BoardReady, now);
    SendText(signature.value_or(DefaultSignature()), now);
  } else if (command == word::Device51 || command == word::Device53 ||
             command == word::Device1051) {
    device_ = command;
    Send(BoardReady, now);
  } else if (command == word::Supply12V) {
    Send(BoardReady, now);
  } else if (command.starts_with(word::Size) && command.size() > word::Size.size()) {
    unsigned value = 0;
    // The digits are hexadecimal: "SIZE1000" gives 4096. Text that does not parse leaves the
    // former value.
    if (std::sscanf(command.c_str() + word::Size.size(), "%x", &value) == 1) sizeValue_ = value;
    Send(BoardReady, now);
  } else if (command == word::Read) {
    mode_ = Mode::ReadStream;
    address_ = 0;
    Send(BoardReady, now);
    // The byte of address 0 has no 'c' of its own, so it is counted here.
    Streamed(now);
    Send(lockMode_ >= 2 ? 0xFF : flash_[0], now);
  } else if (command == word::Program) {
    mode_ = Mode::Program;
    address_ = 0;
    escape_ = false;
    Send(BoardReady, now);
  } else if (command == word::Erase) {
    flash_.fill(0xFF);
    lockMode_ = 0;
    if (onFlashChanged) onFlashChanged();
    if (faults_.eraseAnswer) {
      std::int64_t at = now + EraseVerdictNs;
      for (char c : *faults_.eraseAnswer) {
        Send(static_cast<std::uint8_t>(c), at);
        at += faults_.eraseAnswerGapNs;
      }
      return true;
    }
    if (!faults_.firmware.eraseVerdictAlone) Send(EraseWorking, now);
    Send(faults_.eraseFail ? BoardFailed : BoardReady,
         now + (faults_.lateVerdict ? faults_.lateVerdictNs : EraseVerdictNs));
  } else if (command.size() == 5 && command.starts_with(word::Lock) && command[4] >= '1' &&
             command[4] <= '3') {
    // The lock mode only rises: "Lock1" after "Lock3" leaves mode 3, and it takes an erase to
    // bring it back to 0.
    lockMode_ = std::max(lockMode_, command[4] - '0');
    if (faults_.firmware.lockAfterReply) {
      Send(EraseWorking, now);
      Send(BoardReady, now + EraseVerdictNs);
    } else {
      Send(BoardReady, now);
    }
  } else {
    if (!faults_.firmware.unknownSilent) Send(UnknownCommand, now);
    return false;
  }
  return true;
}

void BoardEmulator::ProgramByte(std::uint8_t byte, std::int64_t now) {
  // No timer runs: the lapse is noticed when the next byte arrives, and that byte is then handled
  // as the first one after the stream.
  if (escape_ && !faults_.firmware.escapeNeverLapses &&
      now - escapeAtNs_ > std::int64_t{EscapeLapseMs} * 1'000'000) {
    // The escape lapsed: the stream ended then, and this byte meets a board at rest.
    escape_ = false;
    mode_ = Mode::Command;
    if (onFlashChanged) onFlashChanged();
    receive(byte, now);
    return;
  }
  if (escape_) {
    escape_ = false;
    if (byte == 0x00) {
      mode_ = Mode::Command;
      if (onFlashChanged) onFlashChanged();
      return;
    }
  } else if (byte == EscapeByte) {
    escape_ = true;
    escapeAtNs_ = now;
    return;
  }
  Streamed(now);
  // The address test also keeps the index into flash_ below in range.
  const bool refused = lockMode_ >= 1 || (faults_.refuseByte && *faults_.refuseByte == address_) ||
                       address_ >= FlashSize;
  if (refused) {
    Send(ByteRefused, now);
  } else {
    flash_[address_] &= byte;  // flash: programming can only clear bits
    Send(AckByte, now);
  }
  // Moves on after a refused byte too, so the bytes that follow still land at their own addresses.
  ++address_;
}

}  // namespace vantorelle::sim

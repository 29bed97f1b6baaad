#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace vantorelle::sim {

// How the firmware answers where the protocol leaves it open. The defaults are this emulator's
// own; each other choice is one a real board's firmware may have made.
struct FirmwareChoices {
  bool unknownSilent = false;      // a command it does not know gets no answer (else '?')
  bool eraseVerdictAlone = false;  // "Erase\n" answered by its verdict alone, after the erase
                                   // (else 'w' at once, then the verdict)
  bool lockAfterReply = false;     // "Lock%d\n" answered 'w' at once, then its verdict (else
                                   // the verdict alone)
  bool escapeNeverLapses = false;  // a pending 0xA5 waits for its second byte for ever
  bool restCollects = false;       // at rest every byte, control bytes and the end-of-data
                                   // marker too, is part of a command until a line feed (else
                                   // bytes that cannot be part of one are ignored, and the
                                   // marker drops a command cut off)
};

// Faults the emulated board can show.
struct BoardFaults {
  bool silent = false;                      // answers nothing at all
  bool badCheck = false;                    // reports a wrong firmware check string
  bool notReady = false;                    // answers a status request with 'n' instead of 'a'
  bool eraseFail = false;                   // the erase verdict is 'f'
  bool lateVerdict = false;                 // the erase verdict comes late, not after 20 ms:
  std::int64_t lateVerdictNs = 80'000'000;  // this long after "Erase\n"
  bool garbage = false;                     // random bytes instead of answers
  std::optional<std::uint32_t> refuseByte;  // answers the data byte at this address with 'r'
  std::optional<std::uint64_t> stopAfter;   // silent after this many streamed bytes
  std::optional<std::string> silentAfter;   // carries out this command ("Erase"), then is silent
  std::int64_t replyDelayNs = 0;            // every answer this much later (a slow adapter)
  // After this command, only this many more bytes of answer, then silence (a reply cut midway).
  std::optional<std::pair<std::string, int>> cutReply;
  // After this many bytes of a stream, bytes nobody asked for: line noise, a second program on
  // the port.
  std::optional<std::uint64_t> floodAfter;
  // Answers "Erase\n" with these bytes, the first 20 ms after the command and each further one
  // eraseAnswerGapNs after the one before, in place of its own reply and verdict (the erase is
  // carried out all the same).
  std::optional<std::string> eraseAnswer;
  std::int64_t eraseAnswerGapNs = 20'000'000;
  FirmwareChoices firmware;
};

// The board's firmware and a virtual flash chip. One implementation serves the in-process
// port of the tests and the vantorelle-board-sim program.
//
// The protocol as this board answers it:
// - a line feed with no command pending is a status request: 'a' (ready);
// - a command ends with a line feed and is answered at once: 'a' for "D51", "D53", "D1051",
//   "U12V", "SIZEhhhh", "Lock1".."Lock3" (after writing the lock bits), '?' for anything unknown;
// - "Vers\n" alternates between the version text and the firmware check string, starting
//   with the version text after four line feeds in a row (the program's resynchronisation).
//   The version text is 'a' and its first character at once, then one character per 'c';
//   the check string is 'a', then one character per 'c'. "Rsig\n" answers like the version
//   text with six hex digits;
// - "Read0000\n" answers 'a' and the byte of address 0, then one byte per 'c'; a line feed
//   ends the stream and is answered like a status request;
// - "Prog0000\n" answers 'a', then every data byte is written and answered with 'c'; 0xA5 0xA5
//   is a data byte 0xA5 and 0xA5 0x00 ends the data (no answer); an 0xA5 that nothing follows
//   for EscapeLapseMs ends the data too, writing nothing;
// - outside a stream, bytes that cannot be part of a command (control bytes other than the
//   line feed, and bytes from 0x7F up) are ignored; the end-of-data marker itself drops a
//   command cut off by a program and makes the next "Vers" bring the version text: the end-of-data
//   marker that a program sends to end a stream it may have left open does nothing to a board at
//   rest;
// - "Erase\n" answers 'w' (working) at once and its verdict 'a' ('f' on failure) 20 ms later.
// FirmwareChoices changes what the protocol leaves open.
// Flash semantics: erase sets every byte (and the lock bits) back to 0xFF / no lock;
// programming can only clear bits. Lock mode 1 or more refuses further programming (each data
// byte answered 'r'); lock mode 2 or more makes reads return 0xFF.
class BoardEmulator {
 public:
  static constexpr std::string_view Version = "000105";
  static constexpr std::size_t FlashSize = 65536;
  static constexpr std::int64_t EraseVerdictNs = 20'000'000;
  static constexpr std::size_t FloodBytes = 4096;

  struct Reply {
    std::uint8_t byte;
    std::int64_t readyAtNs;
  };

  explicit BoardEmulator(BoardFaults faults = {});

  // One byte from the program, received at nowNs. Replies are queued in outbox().
  void receive(std::uint8_t byte, std::int64_t nowNs);
  std::deque<Reply>& outbox() { return outbox_; }
  BoardFaults& faults() { return faults_; }
  // The port was closed: replies not yet read are dropped and any stream ends.
  void disconnect();

  std::array<std::uint8_t, FlashSize>& flash() { return flash_; }
  int lockMode() const { return lockMode_; }
  const std::string& lastDeviceCommand() const { return device_; }
  std::uint32_t lastSizeValue() const { return sizeValue_; }
  // Six hex digits for "Rsig\n"; when unset, the default of the last device and size commands.
  std::optional<std::string> signature;
  std::string DefaultSignature() const;
  // Called after every erase and every programming run (to write the flash back to a file).
  std::function<void()> onFlashChanged;

 private:
  enum class Mode { Command, ReadStream, Program };

  void Send(std::uint8_t byte, std::int64_t at);
  void SendText(std::string_view text, std::int64_t now);
  // Carries out a command; false for one it does not know.
  bool Execute(const std::string& command, std::int64_t now);
  void ProgramByte(std::uint8_t byte, std::int64_t now);
  void StatusRequest(std::int64_t now);
  void Streamed(std::int64_t now);
  bool Stopped() const {
    return silenced_ || (faults_.stopAfter && streamed_ >= *faults_.stopAfter);
  }

  BoardFaults faults_;
  std::optional<int> replyBudget_;  // bytes still to send before a cut reply falls silent
  std::array<std::uint8_t, FlashSize> flash_;
  std::deque<Reply> outbox_;
  std::mt19937 random_{12345};
  Mode mode_ = Mode::Command;
  std::string command_;
  std::string pendingText_;  // characters still to hand out, one per 'c'
  int lineFeedsInARow_ = 0;
  bool nextVersIsVersion_ = true;
  std::uint32_t address_ = 0;
  bool escape_ = false;
  bool escapeAtRest_ = false;
  std::int64_t escapeAtNs_ = 0;
  int lockMode_ = 0;
  std::string device_;
  std::uint32_t sizeValue_ = 0;
  std::uint64_t streamed_ = 0;
  bool silenced_ = false;
};

}  // namespace vantorelle::sim

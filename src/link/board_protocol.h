#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/outcome.h"
#include "link/programmer_link.h"
#include "link/protocol.h"
#include "link/protocol_report.h"

namespace vantorelle::link {

// A signature digit's value: '0'..'9', and the letter rule for everything else.
int HexDigitValue(std::uint8_t c);

// What a connection sets the board up for, taken by an operation when it starts.
struct BoardSetup {
  std::int32_t portNumber = 1;
  std::string deviceCommand;  // "D51\n", "D53\n" or "D1051\n"
  std::string sizeCommand;    // "SIZE0FFF\n" and the like
};

// The board's side of every operation, over the link: the connection with its handshake, the
// version query, the read stream and the exchanges of the protocol. It reports what the
// connection found (status lines, the outcome of a failure) to its ProtocolReport; what an
// operation does with the bytes is the chip commands'.
class BoardProtocol {
 public:
  BoardProtocol(ProtocolReport& report, ProgrammerLink& link) : report_(report), link_(link) {}

  // Opens the port, brings the board into step, checks its firmware and sets it up for the
  // chip. 0: connected, the port open; 1: failed, reported, the port closed.
  int ConnectBoard(const BoardSetup& setup);
  // The hidden Version button's exchange: opens, talks, shows and closes.
  void QueryVersion(const BoardSetup& setup);

  // How a read stream ended.
  enum class StreamEnd { Complete, Refused, Quiet, Cancelled, Surplus };
  // "Read0000\n", then count bytes from address 0, each acknowledged and handed to accept,
  // which returns false to stop there; then step, which returns true to stop (a Cancel). A
  // quiet board stops the stream too, reported.
  StreamEnd ReadStream(std::uint32_t count,
                       const std::function<bool(std::uint32_t, std::uint8_t)>& accept,
                       const std::function<bool(std::uint32_t)>& step);
  // Two signature digits as one byte, each acknowledged but (unless asked) the second.
  std::uint8_t ReadHexPair(bool ackAfterSecond);

  // The exchanges after a connection, each on the wire as the protocol has it. One that falls
  // out of step or is stopped is reported and closes the port; the caller then ends as usual.
  // "Rsig\n" and its six digits: the signature, or nothing.
  std::optional<core::ChipSignature> SignatureExchange();
  // "Erase\n" and its verdict, waited for up to verdictMs after a reply that announces it; the
  // verdict may not come (nothing in *verdict). False when reported.
  bool EraseExchange(std::optional<std::uint8_t>* verdict, std::int32_t verdictMs);
  // "Lock<mode>\n": its reply, or the verdict that follows a reply that is none. Nothing when
  // reported.
  std::optional<std::uint8_t> LockExchange(std::int32_t mode);
  // How a programming stream ended: every byte taken, a failure reported (a stop, a quiet
  // board, surplus, or a step that asked to stop), or a byte the board refused at an address.
  struct ProgramEnd {
    enum Kind { Complete, Failed, Refused } kind = Complete;
    std::uint32_t address = 0;
    // How many data bytes went out, acknowledged or not: that far the chip may be written.
    std::uint32_t sent = 0;
  };
  // "Prog0000\n", the data (0xA5 doubled) each with its answer and then step, which returns
  // true to stop; the end-of-data marker in every case. The port stays open.
  ProgramEnd ProgramStream(std::span<const std::uint8_t> data,
                           const std::function<bool(std::uint32_t)>& step);
  // The board went quiet inside a byte stream: a kind-1 message naming the address, the outcome
  // a failure. The caller stops its loop and ends as usual.
  void StreamStopped(std::uint32_t address);
  // The board sent more than one byte for a request inside a stream (line noise, a second
  // program on the port): nothing after that is the answer it seems to be. A kind-1 message
  // naming the address, the outcome a failure.
  void SurplusAt(std::uint32_t address);
  // The closing sequence after a read stream. A complete stream may be followed by one byte,
  // the answer to its last 'c'; more than that is surplus, and the stream's end becomes
  // Surplus, reported.
  void CloseAfterStream(StreamEnd& end, std::uint32_t count);
  // True when a stop ended a wait for the board: "program interrupted!", the outcome cancelled,
  // and (unless told not to) the port closed with its closing sequence.
  bool EndIfStopped(bool close = true);
  // True when the connection fell out of step: an answer (or part of one) did not come, or bytes
  // came that nobody asked for. No byte after that can be trusted to be what the protocol says,
  // so the operation fails, naming the command, and (unless told not to) closes the port.
  bool FailIfOutOfStep(bool close = true);

 private:
  // The start of every connection: the port opened, a stream left open ended, the board brought
  // into step. False when the port did not open (reported, closed).
  bool OpenAndResynchronise(const BoardSetup& setup);
  // count times a line feed and one read; returns the last byte read.
  std::uint8_t ExchangeLineFeeds(int count);
  // The first character, then five times 'c' and the next one.
  std::string ReadSixCharacters();
  // The end of a failed handshake: the outcome names the cause and the path, the port closes.
  void FailHandshake(core::Cause cause);
  // Device command, "U12V\n" and size command, each followed by a line feed and one read;
  // returns the read after the size command.
  std::uint8_t SendChipSetup(const BoardSetup& setup);
  ProgramEnd SendData(std::span<const std::uint8_t> data,
                      const std::function<bool(std::uint32_t)>& step);
  // The resynchronising line feeds of a connection, one read each. False when the board
  // answered them as a programming stream answers data (it was left inside one): it is then
  // brought back with the end-of-data marker and the closing line feeds.
  bool Resynchronise(int count);

  ProtocolReport& report_;
  ProgrammerLink& link_;
};

}  // namespace vantorelle::link

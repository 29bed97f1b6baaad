#include "link/programmer_link.h"

#include <algorithm>
#include <array>

#include "core/format.h"
#include "link/protocol.h"

namespace vantorelle::link {

std::string ProgrammerLink::portName(std::int32_t portNumber) const {
  return portLabel_.empty() ? core::Format("COM %d", portNumber) : portLabel_;
}

std::string ProgrammerLink::deviceOf(std::int32_t portNumber) const {
  const std::string name = core::Format("COM%d", portNumber);
  return names_ != nullptr ? names_->resolve(name) : name;
}

void ProgrammerLink::Configure() {
  lineProblem_ = port_.configure(std::min(readTimeoutMs_, SliceMs));
}

bool ProgrammerLink::OpenPort(std::int32_t portNumber) {
  const bool named = portNumber >= 1 && portNumber <= 4;
  if (portHandle_ && hold_ && heldNumber_ == portNumber) {
    // Still open from the last operation of this command: only the line is set up again.
    StartConnection();
    Configure();
    portOpen_ = true;
    return true;
  }
  releasePort();
  path_.clear();
  std::optional<core::Failure> failed = core::Failure{};  // a number that names no port
  if (named) {
    path_ = deviceOf(portNumber);
    failed = port_.open(path_);
  }
  if (failed) {
    portHandle_ = false;
    openError_ = failed->detail;
    portOpen_ = false;
    return false;
  }
  openError_.clear();
  StartConnection();
  portHandle_ = true;
  heldNumber_ = portNumber;
  Configure();
  portOpen_ = true;
  return true;
}

void ProgrammerLink::ClosePort() {
  if (!portHandle_) return;
  SendClosingLineFeeds();
  NotePause(std::int64_t{ReleasePauseMs} * 1'000'000);
  clock_.sleepMilliseconds(ReleasePauseMs);
  port_.restoreLineState();
  portOpen_ = false;
  if (!hold_) releasePort();
}

void ProgrammerLink::releasePort() {
  if (!portHandle_) return;
  port_.close();
  portHandle_ = false;
  portOpen_ = false;
}

void ProgrammerLink::StartConnection() {
  // Nothing of an earlier connection counts in this one, not even its last byte.
  received_ = missed_ = unasked_ = 0;
  quiet_ = streaming_ = stopped_ = false;
  lastByte_ = 0;
  lastCommand_ = "a status request";
  stepLostAt_.clear();
  note_ = notes_ != nullptr ? notes_->read(path_) : StreamNote::None;
}

void ProgrammerLink::Note(StreamNote note) {
  if (note == note_) return;
  note_ = note;
  if (notes_ != nullptr) notes_->write(path_, note);
}

void ProgrammerLink::SeenAtRest(std::uint8_t answer) {
  // Inside a stream a board answers bytes with 'c' or 'r'; any other answer to a line feed is a
  // status, given at rest. A stream of this very connection is not over until its marker went.
  if (answer == AckByte || answer == ByteRefused || streaming_ || note_ == StreamNote::None ||
      note_ == StreamNote::CommandCut)
    return;
  Note(StreamNote::None);
}

void ProgrammerLink::SendClosingLineFeeds() {
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t before = received_;
    const std::uint8_t answer = SendText("\n");
    if (received_ != before) SeenAtRest(answer);
  }
}

void ProgrammerLink::EndProgrammingStream() {
  // Between the two bytes of the marker the board holds an escape: a run cut off there must
  // send only the 0x00 to end the stream.
  SendByte(EscapeByte);
  Note(StreamNote::EscapePending);
  WaitTicks(1000);
  SendByte(0x00);
  Note(StreamNote::Open);
  streaming_ = false;  // the note stays until the board answers a line feed at rest
  WaitTicks(1000);
}

void ProgrammerLink::EndStrayStream() {
  switch (note_) {
    case StreamNote::None:
      return;  // a normal connection: exactly the protocol's bytes
    case StreamNote::EscapePending:
      // The board holds the first 0xA5 of a pair: a second one would be a data byte 0xA5,
      // while 0x00 completes the end-of-data marker.
      SendByte(0x00);
      WaitTicks(1000);
      break;
    case StreamNote::CommandCut:  // the marker makes a command cut off no command
    case StreamNote::Open:
      SendByte(EscapeByte);
      WaitTicks(1000);
      SendByte(0x00);
      WaitTicks(1000);
      break;
  }
  // A board that had ended its stream on its own, or was at rest, takes these bytes for the
  // start of a command, which the first line feed ends: its answer, if any, is discarded. The
  // note stays until a line feed is answered at rest.
  Note(StreamNote::Open);
  streaming_ = false;
}

std::optional<std::uint8_t> ProgrammerLink::ReadDiscardedAnswer() {
  const auto answer = Await(false);
  if (answer) SeenAtRest(*answer);
  return answer;
}

std::optional<std::uint8_t> ProgrammerLink::ReadVerdict(std::int32_t announcedMs) {
  const std::uint8_t reply = lastByte_;
  const bool replyIsVerdict = reply == BoardReady || reply == BoardFailed;
  // A longer read time-out (a slow link) is never cut short.
  const std::int32_t waitMs =
      std::max(replyIsVerdict ? VerdictAfterVerdictMs : announcedMs, readTimeoutMs_);
  if (const auto further = Await(false, waitMs)) return further;
  if (replyIsVerdict) return reply;
  return std::nullopt;
}

void ProgrammerLink::Settle() {
  SettleTicks(2400);  // two milliseconds: several bytes' time on the line
  port_.discardInput();
  // A line feed left unanswered by a board that answers may still be answered late (a busy
  // machine, a board that took the line feed for the end of an unknown command): such a byte
  // is let arrive and dropped here, not taken for the reply to "Vers".
  if (received_ > 0 && received_ < 4) {
    for (int i = 0; i < 8 && port_.readByte(); ++i) {
    }
  }
}

bool ProgrammerLink::DropUnasked() {
  const std::size_t dropped = port_.discardInput();
  if (dropped == 0) return false;
  if (inStep()) stepLostAt_ = lastCommand_;
  unasked_ += static_cast<std::uint32_t>(dropped);
  return true;
}

std::uint8_t ProgrammerLink::SendText(std::string_view text) {
  DropUnasked();
  // While a command text is half out, a run cut off would leave the board holding it: the
  // next line feed, the first of the next connection, would carry it out ("Erase"). The note
  // says so, and the next connection spoils it with the end-of-data marker first.
  const bool command = text.size() > 1 && note_ == StreamNote::None;
  if (text.size() > 1)
    lastCommand_ = std::string(text.substr(0, text.find(static_cast<char>(LineFeed))));
  if (command) Note(StreamNote::CommandCut);
  for (char c : text) {
    SendByte(static_cast<std::uint8_t>(c));
    WaitTicks(TextPauseTicks);
  }
  if (command) Note(StreamNote::None);
  return ReadByte();
}

std::uint8_t ProgrammerLink::ReadByte() {
  ReadStreamByte();  // keeps the byte it received as the last one
  return lastByte_;
}

std::optional<std::uint8_t> ProgrammerLink::ReadStreamByte() {
  return Await();
}

std::optional<std::uint8_t> ProgrammerLink::Await(bool counted,
                                                  std::optional<std::int32_t> givenMs) {
  auto& clock = clock_;
  const std::int64_t start = clock.now();
  std::optional<std::uint8_t> b = stopped_ ? std::nullopt : port_.readByte();
  if (!b && !stopped_) {
    // Late, not yet missing: read on until the board has been silent long enough. A board that
    // has said nothing since it first fell silent costs only the protocol's read time-out per
    // read (nothing more will come), and one that missed an answer the read time-out.
    const std::int64_t waitMs = givenMs          ? *givenMs
                                : quiet_         ? std::min(readTimeoutMs_, ReadTimeoutMs)
                                : answerMissed() ? readTimeoutMs_
                                                 : std::max(SilenceMs, readTimeoutMs_);
    const std::int64_t deadline = start + waitMs * clock.frequency() / 1000;
    const std::int32_t slice = std::max(1, std::min(readTimeoutMs_, SliceMs));
    // Each read waits a slice at most; a port that returns at once (a hang-up) still ends.
    const std::int64_t tries = 4 * (waitMs / slice) + 4;
    for (std::int64_t i = 0; !b && i < tries && clock.now() < deadline; ++i) {
      if (host_.stopRequested()) {
        stopped_ = true;
        break;
      }
      b = port_.readByte();
    }
    // A wait for a verdict ends with one more read: a byte that came in time is not missed
    // because this program was not scheduled until after the deadline.
    if (!b && !stopped_ && givenMs) b = port_.readByte();
  }
  if (b) {
    lastByte_ = *b;
    ++received_;
    quiet_ = false;
    return b;
  }
  if (received_ == 0) quiet_ = true;
  if (!counted) return std::nullopt;
  if (inStep()) stepLostAt_ = lastCommand_;
  ++missed_;
  return std::nullopt;
}

}  // namespace vantorelle::link

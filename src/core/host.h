#pragma once

#include <cstdint>
#include <string_view>

#include "core/chip_work.h"
#include "core/message_kind.h"
#include "core/status.h"

namespace vantorelle::core {

struct ChipSignature;

// What the programmer asks of the program around it (events to run, sounds, repaints, a stop
// from outside) and what it tells it as it works: typed events, each with what a display needs
// of it. The window's presenter turns them into its model; the command line prints what it
// needs of them; the rest may ignore them.
class Host {
 public:
  virtual ~Host() = default;
  // Lets pending window events run once; the Cancel button reaches the chip loops this way.
  virtual void pumpEvents() = 0;
  // Plays the sound of a message kind: the warning sound, or the default beep when done.
  virtual void playSound(MessageKind kind) = 0;
  // Repaints the status line and the progress display now, while the caller keeps busy.
  virtual void repaintNow() = 0;
  // A message was shown in the status line (after its status was set).
  virtual void messageShown(const Status& /*status*/, MessageKind /*kind*/) {}
  // A programming run ended well: bytes written and verified, then locked with lockMode (0 when
  // it was not locked). Its closing message was shown in the status line; a front end that
  // words its own closing line from these values may show that instead.
  virtual void programmed(const Status& status, std::uint32_t /*bytes*/,
                          std::int32_t /*lockMode*/) {
    messageShown(status, MessageKind::Done);
  }
  // An operation opened its progress display, counting up to last (an address; 1 for the
  // erase, which no byte moves); its caption is shown next as a message.
  virtual void progressStarted(ChipWork /*work*/, std::uint32_t /*last*/) {}
  // The operation's progress reached value (an address), before the events are let run.
  virtual void progressMoved(std::uint32_t /*value*/) {}
  // A stop was asked for from outside (a signal to the command line): a wait for the board ends
  // at once. The window stops through its Cancel button and the event pump instead.
  virtual bool stopRequested() { return false; }
  // The buffer views take a new layout (row counts, headers, visibility) from the state.
  virtual void layoutViews() {}
  // The buffer views repaint from the buffer.
  virtual void repaintViews() {}

  // The status line's message and kind are set, before the repaint that shows them.
  virtual void statusChanged(const Status& /*status*/, MessageKind /*kind*/) {}
  // An operation opens its progress display: which operation it is, and its last value.
  virtual void gaugeOpened(ChipWork /*work*/, std::uint32_t /*maxValue*/) {}
  // A chip operation starts talking to the board: the tool bar is disabled until the refresh.
  virtual void operationStarted() {}
  // The programmer's state is shown anew: chip, size, checksum, family panels, tool bar; the
  // progress display is hidden. The buffer views are repainted right after.
  virtual void refreshed() {}
  // The chip's checksum may have changed (buffer, size or kind).
  virtual void checksumChanged() {}
  // A chip was chosen (whether it offers lock mode 3 is in the state); its lock mode and the
  // refresh follow.
  virtual void deviceSelected() {}
  // The lock mode was set.
  virtual void lockModeSet(std::int32_t /*mode*/) {}
  // The buffer was cleared to one value: it holds no file and no chip's image any more.
  virtual void bufferCleared() {}
  // The whole chip was read into the buffer.
  virtual void chipImageRead() {}
  // A file was loaded into the buffer, or written from it, under this path.
  virtual void fileShown(std::string_view /*path*/) {}
  // A load from this path ended (whatever came of it): the file dialogs start from its folder.
  virtual void fileLoaded(std::string_view /*path*/) {}
  // A Save As ended; name is what it wrote to (or, cancelled, the name it proposed).
  virtual void saveEnded(std::string_view /*name*/) {}
  // The chip held chipByte at address where the buffer holds bufferByte.
  virtual void differenceFound(std::uint32_t /*address*/, std::uint8_t /*chipByte*/,
                               std::uint8_t /*bufferByte*/) {}
  // The board's version answer, as text.
  virtual void versionRead(std::string_view /*text*/) {}
  // A chip's signature was read.
  virtual void signatureRead(const ChipSignature& /*signature*/) {}
};

// A host that does nothing: for programs without a window.
class NullHost : public Host {
 public:
  void pumpEvents() override {}
  void playSound(MessageKind) override {}
  void repaintNow() override {}
};

}  // namespace vantorelle::core

#pragma once

#include <cstdint>
#include <string_view>

#include "core/message_kind.h"

namespace vantorelle::core {

// What the core needs from the running window.
class Host {
 public:
  virtual ~Host() = default;
  // Lets pending window events run once; the Cancel button reaches the chip loops this way.
  virtual void pumpEvents() = 0;
  // Plays the sound of a message kind: the warning sound, or the default beep when done.
  virtual void playSound(MessageKind kind) = 0;
  // Repaints the status line and the progress display now, while the caller keeps busy.
  virtual void repaintNow() = 0;
  // A message was shown in the status line (after its text was set).
  virtual void messageShown(std::string_view /*text*/, MessageKind /*kind*/) {}
  // An operation opened its progress display, counting up to last (an address; 1 for the
  // erase, which no byte moves); its caption is shown next as a message.
  virtual void progressStarted(std::string_view /*caption*/, std::uint32_t /*last*/) {}
  // The operation's progress reached value (an address), before the events are let run.
  virtual void progressMoved(std::uint32_t /*value*/) {}
  // A stop was asked for from outside (a signal to the command line): a wait for the board ends
  // at once. The window stops through its Cancel button and the event pump instead.
  virtual bool stopRequested() { return false; }
  // The buffer views take a new layout (row counts, headers, visibility) from the state.
  virtual void layoutViews() {}
  // The buffer views repaint from the buffer.
  virtual void repaintViews() {}
};

// A host that does nothing: for programs without a window.
class NullHost : public Host {
 public:
  void pumpEvents() override {}
  void playSound(MessageKind) override {}
  void repaintNow() override {}
};

}  // namespace vantorelle::core

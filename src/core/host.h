#pragma once

#include <cstdint>
#include <string_view>

namespace vantorelle::core {

// What the core needs from the running window.
class Host {
 public:
  virtual ~Host() = default;
  // Lets pending window events run once; the Cancel button reaches the chip loops this way.
  virtual void pumpEvents() = 0;
  // Plays the sound of a message kind: 1 the warning sound, 2 the default beep.
  virtual void playSound(std::int32_t kind) = 0;
  // Repaints the status line and the progress display now, while the caller keeps busy.
  virtual void repaintNow() = 0;
  // A message was shown in the status line (after its text was set).
  virtual void messageShown(std::string_view /*text*/, std::int32_t /*kind*/) {}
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
  void playSound(std::int32_t) override {}
  void repaintNow() override {}
};

}  // namespace vantorelle::core

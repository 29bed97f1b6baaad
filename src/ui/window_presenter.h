#pragma once

#include <cstdint>
#include <string_view>

#include "core/host.h"
#include "core/programmer.h"
#include "ui/window_model.h"

namespace vantorelle::ui {

// Turns what the programmer reports into the window's model, by control name: the status
// line's text and colour, the progress display, the tool bar, the captions, the Electronic ID
// panel. Every event then goes on to the window (the Qt window, or a test's host), which
// renders the model. It also runs the handlers of the panels that only the window has: the
// lists, the lock-mode panels and the Move panel.
class WindowPresenter final : public core::Host {
 public:
  explicit WindowPresenter(core::Host& window) : window_(window) {}
  // The programmer whose state the refresh shows; set once, right after it is created.
  void Attach(core::Programmer& programmer) { p_ = &programmer; }

  WindowModel model;

  // The lists: the checksum kind and the port by their entries.
  void ChooseChecksumKind(std::int32_t index);
  void ChoosePortIndex(std::int32_t index);
  // The Electronic ID panel's close, the "Read Lock bit chip" panel, and the lock-mode list
  // panel, which no command shows.
  void CloseIdPanel() { model.idPanel.visible = false; }
  void ShowReadLockPanel();
  void CloseReadLockPanel() { model.pRdLBVisible = false; }
  void ChooseListedLockMode(std::int32_t index);
  void ApplyListedLockMode();
  void CloseLockModePanel() { model.pdLockBitVisible = false; }
  // The Move A to B panel: its fields by their tags 1..3, and the move itself.
  void OpenMovePanel() { model.move.visible = true; }
  void CloseMovePanel() { model.move.visible = false; }
  void EditMoveField(std::int32_t tag, std::string_view text);
  void LeaveMoveField(std::int32_t tag);
  void MoveBlock();

  // What the window is asked to do: passed on.
  void pumpEvents() override { window_.pumpEvents(); }
  void playSound(core::MessageKind kind) override { window_.playSound(kind); }
  void repaintNow() override { window_.repaintNow(); }
  void messageShown(const core::Status& status, core::MessageKind kind) override {
    window_.messageShown(status, kind);
  }
  void progressStarted(core::ChipWork work, std::uint32_t last) override {
    window_.progressStarted(work, last);
  }
  void progressMoved(std::uint32_t value) override;
  bool stopRequested() override { return window_.stopRequested(); }
  void layoutViews() override { window_.layoutViews(); }
  void repaintViews() override { window_.repaintViews(); }

  // What the programmer reports: written into the model.
  void statusChanged(const core::Status& status, core::MessageKind kind) override;
  void gaugeOpened(core::ChipWork work, std::uint32_t maxValue) override;
  void operationStarted() override { model.pICONEnabled = false; }
  void refreshed() override;
  void checksumChanged() override;
  void deviceSelected() override;
  void lockModeSet(std::int32_t mode) override { model.lockRadioChecked = mode; }
  void bufferCleared() override;
  void chipImageRead() override;
  void fileShown(std::string_view path) override;
  void fileLoaded(std::string_view path) override;
  void saveEnded(std::string_view name) override;
  void differenceFound(std::uint32_t address, std::uint8_t chipByte,
                       std::uint8_t bufferByte) override;
  void versionRead(std::string_view text) override { model.edVersion = std::string(text); }
  void signatureRead(const core::ChipSignature& signature) override;

 private:
  struct MoveField {
    std::string* text = nullptr;
    std::uint32_t* value = nullptr;
  };
  MoveField MoveFieldOf(std::int32_t tag);
  // The boot-block lines of the ID panel: 1 bottom, 2 top, 3 both.
  void ShowBootBlock(int kind);

  core::Host& window_;
  core::Programmer* p_ = nullptr;
};

}  // namespace vantorelle::ui

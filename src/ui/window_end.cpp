// The window's end: Exit, the close box and stop signals, each with the settings saved and a
// running operation ended through its closing sequence first.
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "line/crypto.h"
#include "line/job_release.h"
#include "ui/main_window.h"
#include "ui/window_settings.h"

namespace vantorelle::ui {

void TfrmEprom::watchStopFlag(const std::atomic<int>* flag) {
  stopFlag_ = flag;
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { CheckStop(); });
  timer->start(100);
}

void TfrmEprom::CheckStop() {
  if (stopFlag_ == nullptr || stopFlag_->load() == 0) return;
  // A question left open (the close question during an operation) must not hold the stop: it
  // is answered "no", and the stop goes on as if it had not been asked.
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
    modal->close();
  }
  // The sockets stop at their next step, each chip with its truthful end, before the end.
  if (production_ != nullptr) production_->stopAll();
  if (session_->programmer().state.operationRunning) {
    // The operation ends through the Cancel path, with its closing sequence; then the end.
    session_->programmer().RequestCancel();
    quitAfterOperation_ = true;
  } else {
    mnuExitClick();
  }
}

void TfrmEprom::FinishPendingEnd() {
  if (quitAfterOperation_) {
    quitAfterOperation_ = false;
    mnuExitClick();
  } else if (closeAfterOperation_) {
    closeAfterOperation_ = false;
    close();
  }
}

QSize TfrmEprom::FrameAround() const {
  if (QGuiApplication::platformName() != QLatin1String("windows")) return QSize(0, 0);
  return frameGeometry().size() - size();
}

void TfrmEprom::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (sizedOuter_) return;
  sizedOuter_ = true;
  const QSize frame = FrameAround();
  if (frame.isNull()) return;
  setMinimumSize(minimumSize() - frame);
  const QPoint centre = frameGeometry().center();
  resize(QSize(presenter_->model.windowWidth, presenter_->model.windowHeight) - frame);
  move(pos() + centre - frameGeometry().center());
}

void TfrmEprom::SaveSettingsNow() {
  const QSize outer = size() + (sizedOuter_ ? FrameAround() : QSize(0, 0));
  presenter_->model.windowWidth = outer.width();
  presenter_->model.windowHeight = outer.height();
  settings::SettingsStore store;
  if (settingsPlace_) store = settingsPlace_->Load();
  if (settingsAtStart_) {
    session_->programmer().AdapterReset();
    SaveChangedSettings(session_->programmer(), presenter_->model, *settingsAtStart_, store);
  } else {
    Shutdown(session_->programmer(), presenter_->model, store);
  }
  // The devices chosen on the Configs tab, as COM1..COM4.
  for (std::size_t i = 0; i < pointedPorts_.size(); ++i) {
    if (!pointedPorts_[i].empty())
      store.WriteString("COM" + std::to_string(i + 1), pointedPorts_[i]);
  }
  // A station opened from the command line is remembered for File > Production.
  if (rememberedStation_) {
    const StationArguments& a = *rememberedStation_;
    std::string ports;
    for (const std::string& port : a.ports) ports += (ports.empty() ? "" : ";") + port;
    store.WriteString("StationPorts", ports);
    store.WriteString("StationName", a.station);
    store.WriteString("StationDatabase", a.db.value_or(""));
    if (a.trust) {
      const std::string key = line::KeyText(*a.trust);
      if (line::IsPublicKey(key)) store.WriteString("TrustedJobKey", key);
    }
  }
  if (settingsPlace_ && !settingsPlace_->Save(store)) {
    showError(QString("Failed to set data for '%1'").arg("PORT"));
  }
}

void TfrmEprom::mnuExitClick() {
  if (session_->programmer().state.operationRunning) {
    // As the close button: the program ends once the operation has ended through Cancel, with
    // its closing sequence.
    if (!quitAfterOperation_ && confirmCancelOnClose()) {
      quitAfterOperation_ = true;
      session_->programmer().RequestCancel();
    }
    return;
  }
  SaveSettingsNow();
  savedOnExit_ = true;
  quit();
}

void TfrmEprom::closeEvent(QCloseEvent* event) {
  // What the sockets run stops at its next step, each chip with its truthful end, before the
  // window goes; the serial file is written back.
  if (production_ != nullptr) production_->stopAll();
  if (session_->programmer().state.operationRunning) {
    // The window stays until the operation has ended with its closing sequence: a board left
    // inside a stream would take the next command's bytes as data.
    event->ignore();
    if (!closeAfterOperation_ && confirmCancelOnClose()) {
      closeAfterOperation_ = true;
      session_->programmer().RequestCancel();
    }
    return;
  }
  if (!savedOnExit_) SaveSettingsNow();
  savedOnExit_ = true;
  event->accept();
}

}  // namespace vantorelle::ui

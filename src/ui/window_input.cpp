// What the window takes from the keyboard and from drops, besides its menus' shortcuts.
#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "ui/main_window.h"

namespace vantorelle::ui {

bool TfrmEprom::HandleFormKey(QObject* watched, const QKeyEvent* key) {
  const bool escape = key->key() == Qt::Key_Escape;
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if ((!escape && !enter) || key->modifiers() & ~Qt::KeypadModifier) return false;
  auto& m = programmer_->model;
  if (programmer_->state.operationRunning) {
    if (!escape) return false;
    programmer_->btnCancelClick();  // the Cancel button's path, as Alt+C
    return true;
  }
  if (m.idPanel.visible) {
    Run([this] { commands_->btnLOCKBIT_Click(); });
    return true;
  }
  if (m.pRdLBVisible) {
    Run([this] { commands_->btnRdLbOKClick(); });
    return true;
  }
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (enter && button != nullptr && button->isEnabled() && qobject_cast<QPushButton*>(button)) {
    button->click();
    return true;
  }
  if (m.move.visible) {
    // Like the other panels: Escape closes it, Enter in a field takes the field as left (it is
    // reformatted) and runs the move.
    if (escape) {
      Run([this] { programmer_->Button15Click(); });
      return true;
    }
    if (auto* field = qobject_cast<QLineEdit*>(watched); field != nullptr) {
      if (const int tag = field->property("Tag").toInt(); tag >= 1 && tag <= 3)
        Run([this, tag] { programmer_->edAdrs_A_exit(tag); });
    }
    Run([this] { programmer_->btnMoveABClick(); });
    return true;
  }
  return false;
}

namespace {

// The one local file a drag carries, or nothing.
std::optional<std::string> DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return std::nullopt;
  return url.toLocalFile().toStdString();
}

}  // namespace

void TfrmEprom::dragEnterEvent(QDragEnterEvent* event) {
  if (!programmer_->state.operationRunning && DroppedFile(event->mimeData()))
    event->acceptProposedAction();
}

void TfrmEprom::dropEvent(QDropEvent* event) {
  if (const auto path = DroppedFile(event->mimeData())) {
    event->acceptProposedAction();
    loadAtStart(*path);
  }
}

void TfrmEprom::keyPressEvent(QKeyEvent* event) {
  if (!HandleFormKey(this, event)) QMainWindow::keyPressEvent(event);
}

}  // namespace vantorelle::ui

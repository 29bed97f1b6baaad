// What the window takes from the keyboard and from drops, besides its menus' shortcuts.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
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
  auto& m = presenter_->model;
  if (session_->programmer().state.operationRunning) {
    if (!escape) return false;
    session_->programmer().RequestCancel();  // the Cancel button's path, as Alt+C
    return true;
  }
  if (m.idPanel.visible) {
    Run([this] { presenter_->CloseIdPanel(); });
    return true;
  }
  if (m.pRdLBVisible) {
    Run([this] { presenter_->CloseReadLockPanel(); });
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
      Run([this] { presenter_->CloseMovePanel(); });
      return true;
    }
    if (auto* field = qobject_cast<QLineEdit*>(watched); field != nullptr) {
      if (const int tag = field->property("Tag").toInt(); tag >= 1 && tag <= 3)
        Run([this, tag] { presenter_->LeaveMoveField(tag); });
    }
    Run([this] { presenter_->MoveBlock(); });
    return true;
  }
  return false;
}

bool TfrmEprom::HandleLockOptionFocus(QObject* watched, QEvent* event) {
  auto* radio = qobject_cast<QAbstractButton*>(watched);
  if (radio == nullptr || lockGroup_ == nullptr || lockGroup_->id(radio) < 0) return false;
  if (event->type() == QEvent::KeyPress) {
    // Tab out of the lock options leaves them, as it entered them: on the checked one.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      const bool back =
          key == Qt::Key_Backtab || static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier;
      QWidget* next = radio;
      for (int i = 0; i < 500; ++i) {
        next = back ? next->previousInFocusChain() : next->nextInFocusChain();
        if (next == radio) break;
        auto* button = qobject_cast<QAbstractButton*>(next);
        const bool inGroup = button != nullptr && lockGroup_->id(button) >= 0;
        if (!inGroup && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
          next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
          return true;
        }
      }
    }
  }
  if (event->type() == QEvent::FocusIn) {
    // Tab into the lock options lands on the checked one, as in any group of options: a Space
    // there must not change the lock mode.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (!radio->isChecked() && lockGroup_->checkedButton() != nullptr &&
        (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
      lockGroup_->checkedButton()->setFocus(reason);
      return true;
    }
  }
  return false;
}

namespace {

// The one local file a drag carries, or nothing.
std::optional<std::string> DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return std::nullopt;
  return QDir::toNativeSeparators(url.toLocalFile()).toStdString();
}

}  // namespace

void TfrmEprom::dragEnterEvent(QDragEnterEvent* event) {
  if (!session_->programmer().state.operationRunning && DroppedFile(event->mimeData()))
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

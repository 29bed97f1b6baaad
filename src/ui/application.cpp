#include "ui/application.h"

#include <QApplication>

#include "core/programmer_state.h"

namespace vantorelle::ui {

void ConfigureApplication() {
  QApplication::setApplicationName(QString::fromLatin1(
      core::ApplicationTitle.data(), static_cast<int>(core::ApplicationTitle.size())));
}

}  // namespace vantorelle::ui

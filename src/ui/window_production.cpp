#include <QMenuBar>
#include <QToolBar>
#include <algorithm>

#include "ui/main_window.h"

namespace vantorelle::ui {

void TfrmEprom::openProduction(std::unique_ptr<ProductionRun> run) {
  const std::string title = "Vantorelle production: " + run->job().job.name;
  production_ = new ProductionView(std::move(run), this);
  // The editing tabs and every menu and tool stay away while a job is open: nothing edits the
  // buffer, nothing changes what the job fixes.
  if (QWidget* editing = takeCentralWidget()) editing->hide();
  setCentralWidget(production_);
  menuBar()->hide();
  for (QToolBar* bar : findChildren<QToolBar*>()) bar->hide();
  setWindowTitle(QString::fromStdString(title));
  // Tiles to read at arm's length: room for them however small the editing form was.
  resize(std::max(width(), 260 * static_cast<int>(production_->run().sockets()) + 120),
         std::max(height(), 660));
  production_->setFocus();
}

}  // namespace vantorelle::ui

#pragma once

#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ui/production_run.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QFrame;

namespace vantorelle::ui {

// What an operator sees all day while a job is open: one tile per socket (port, state in large
// type, progress, the serial number of a good chip or the cause of a failed one and what to
// do), the counters since the job was opened and for the lot, the job and who runs it, and the
// last failures. Enter, Space or Start runs every socket that is not working; 1..N (or a tile's
// button) one socket alone; Escape stops what runs. Nothing here edits the buffer or the job.
class ProductionView : public QWidget {
 public:
  // The run's news reach the view through the event loop, whatever thread sends them.
  ProductionView(std::unique_ptr<ProductionRun> run, QWidget* parent = nullptr);
  ~ProductionView() override;

  ProductionRun& run() { return *run_; }
  // Starts every socket that is not working; socket alone (0-based) when given.
  void startAll();
  void startSocket(std::size_t socket);
  // What runs stops at its next step; returns once every socket has stopped.
  void stopAll();
  // Lets the tiles take the news that have arrived (the event loop does this by itself).
  static void takeNews();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Tile {
    QFrame* frame = nullptr;
    QLabel* port = nullptr;
    QLabel* state = nullptr;
    QLabel* detail = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* start = nullptr;
  };
  void buildHeader();
  void buildTiles();
  void buildFooter();
  void apply(const SocketNews& news);
  void showCounts();
  bool canStart();

  std::unique_ptr<ProductionRun> run_;
  std::vector<Tile> tiles_;
  QLineEdit* operatorField_ = nullptr;
  QLineEdit* lotField_ = nullptr;
  QLabel* goodCount_ = nullptr;
  QLabel* failedCount_ = nullptr;
  QLabel* yieldText_ = nullptr;
  QLabel* lotCounts_ = nullptr;
  QLabel* notice_ = nullptr;
  QListWidget* failures_ = nullptr;
  QPushButton* startButton_ = nullptr;
  int good_ = 0, failed_ = 0, empty_ = 0;
  int lotGood_ = 0, lotFailed_ = 0;
  std::string countedLot_;
};

}  // namespace vantorelle::ui

/*
 * Shows a production run and turns keys, clicks and typed fields into calls on it. The header,
 * tiles and footer are built in that order, because painting the tiles already reads the lot
 * field. News from the sockets' threads are queued to the window's thread, where apply() paints
 * the tile, counts the result and refreshes the totals, so the widgets and counters need no lock.
 * Starts pass through canStart(); a stop waits for the sockets, then delivers the news still
 * queued.
 */
#include "ui/production_view.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/format.h"
#include "line/job_release.h"

namespace vantorelle::ui {
namespace {

// Read at arm's length: the state in large bold type, on a colour that says it at a glance.
struct Look {
  const char* text;
  const char* background;
  const char* foreground;
};
Look LookOf(SocketState state) {
  switch (state) {
    case SocketState::Ready:
      return {"READY", "#e8e8e8", "#202020"};
    case SocketState::Working:
      return {"WORKING", "#fff3b0", "#202020"};
    case SocketState::Good:
      return {"GOOD", "#1e8c3a", "#ffffff"};
    case SocketState::Failed:
      return {"FAILED", "#c62828", "#ffffff"};
    case SocketState::Empty:
      return {"EMPTY", "#e8e8e8", "#606060"};
    case SocketState::Done:
      return {"DONE", "#e8e8e8", "#202020"};
  }
  return {"", "#e8e8e8", "#202020"};
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, int points, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font = label->font();
  font.setPointSize(points);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

ProductionView::ProductionView(std::unique_ptr<ProductionRun> run, QWidget* parent)
    : QWidget(parent), run_(std::move(run)) {
  setObjectName("productionView");
  // The news are copied into the inner lambda, since the reference may end with the sender's call.
  // With the view as context object the call runs in the view's thread, and Qt drops it if the
  // view is gone by then.
  run_->setNewsfeed([this](const SocketNews& n) {
    QMetaObject::invokeMethod(
        this, [this, n] { apply(n); }, Qt::QueuedConnection);
  });
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setObjectName("productionLayout");
  buildHeader();
  buildTiles();
  buildFooter();
  showCounts();
}

// The sockets' threads post to this view, so they must have ended while it still stands: finish()
// stops them before the members and the widget itself go.
ProductionView::~ProductionView() {
  run_->finish();
}

void ProductionView::buildHeader() {
  const line::Job& job = run_->job().job;
  const StationChoices& c = run_->choices();
  auto* grid = new QGridLayout;
  auto* jobLabel = Label(this, "jobText",
                         Q("Job " + job.name + " version " + job.version + "  (" +
                           job.hash.substr(0, 16) + ")  " + job.chip),
                         14, true);
  jobLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(jobLabel, 0, 0, 1, 4);
  grid->addWidget(Label(this, "stationText", Q("Station " + c.station), 12, false), 1, 0);
  grid->addWidget(Label(this, "operatorCaption", "Operator", 12, false), 1, 1);
  operatorField_ = new QLineEdit(Q(c.operatorName), this);
  operatorField_->setObjectName("operatorField");
  grid->addWidget(operatorField_, 1, 2);
  grid->addWidget(Label(this, "lotCaption", "Lot", 12, false), 2, 1);
  lotField_ = new QLineEdit(Q(c.lot), this);
  lotField_->setObjectName("lotField");
  grid->addWidget(lotField_, 2, 2);
  // A barcode scanner types and presses Enter: the field takes it, and the keys go back to the
  // view, where Enter starts the sockets.
  for (QLineEdit* field : {operatorField_, lotField_}) {
    connect(field, &QLineEdit::returnPressed, this, [this] { setFocus(); });
  }
  connect(operatorField_, &QLineEdit::textChanged, this,
          [this](const QString& text) { run_->setOperator(text.trimmed().toStdString()); });
  connect(lotField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    run_->setLot(text.trimmed().toStdString());
    showCounts();
  });
  countedLot_ = c.lot;
  static_cast<QVBoxLayout*>(layout())->addLayout(grid);
}

void ProductionView::buildTiles() {
  auto* row = new QHBoxLayout;
  for (std::size_t i = 0; i < run_->sockets(); ++i) {
    Tile t;
    t.frame = new QFrame(this);
    t.frame->setObjectName(QString("socketTile%1").arg(i + 1));
    t.frame->setFrameShape(QFrame::Box);
    t.frame->setAutoFillBackground(true);
    auto* box = new QVBoxLayout(t.frame);
    t.port = Label(t.frame, "socketPort",
                   Q(std::to_string(i + 1) + "  " + run_->choices().ports[i]), 11, false);
    t.state = Label(t.frame, "socketState", "", 28, true);
    t.state->setAlignment(Qt::AlignCenter);
    t.detail = Label(t.frame, "socketDetail", "", 13, false);
    t.detail->setWordWrap(true);
    t.progress = new QProgressBar(t.frame);
    t.progress->setObjectName("socketProgress");
    t.start = new QPushButton(QString("Start %1").arg(i + 1), t.frame);
    t.start->setObjectName(QString("socketStart%1").arg(i + 1));
    // Keeps the keyboard with the view: a focused button would take Space as its own click and
    // start one socket instead of all.
    t.start->setFocusPolicy(Qt::NoFocus);
    connect(t.start, &QPushButton::clicked, this, [this, i] { startSocket(i); });
    for (QWidget* w :
         std::initializer_list<QWidget*>{t.port, t.state, t.detail, t.progress, t.start})
      box->addWidget(w);
    t.frame->setMinimumSize(220, 230);
    t.detail->setMinimumHeight(3 * t.detail->fontMetrics().lineSpacing());
    t.detail->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(t.frame, 1);
    // The tile must be in tiles_ before apply() looks it up. A Ready news then paints its first
    // look on the same path as later news.
    tiles_.push_back(t);
    SocketNews ready;
    ready.socket = i;
    apply(ready);
  }
  static_cast<QVBoxLayout*>(layout())->addLayout(row, 1);
}

void ProductionView::buildFooter() {
  auto* counts = new QHBoxLayout;
  goodCount_ = Label(this, "goodCount", "", 16, true);
  failedCount_ = Label(this, "failedCount", "", 16, true);
  yieldText_ = Label(this, "yieldText", "", 16, true);
  lotCounts_ = Label(this, "lotCounts", "", 12, false);
  for (QLabel* l : {goodCount_, failedCount_, yieldText_, lotCounts_}) counts->addWidget(l);
  auto* v = static_cast<QVBoxLayout*>(layout());
  v->addLayout(counts);
  startButton_ = new QPushButton("Start", this);
  startButton_->setObjectName("startButton");
  startButton_->setFocusPolicy(Qt::NoFocus);
  QFont font = startButton_->font();
  font.setPointSize(20);
  font.setBold(true);
  startButton_->setFont(font);
  startButton_->setMinimumHeight(56);
  connect(startButton_, &QPushButton::clicked, this, [this] { startAll(); });
  v->addWidget(startButton_);
  notice_ = Label(this, "productionNotice", "", 11, false);
  notice_->setWordWrap(true);
  if (!run_->job().keyTrusted) notice_->setText(Q(line::kNoTrustedKey));
  v->addWidget(notice_);
  v->addWidget(Label(this, "failuresCaption", "Last failures", 11, true));
  failures_ = new QListWidget(this);
  failures_->setObjectName("lastFailures");
  failures_->setFocusPolicy(Qt::NoFocus);
  failures_->setMaximumHeight(120);
  v->addWidget(failures_);
}

// A stopped run is refused without a new notice, so the text already on screen stays.
bool ProductionView::canStart() {
  if (run_->stopped()) return false;
  // A job that needs the operator or the lot in every record starts no chip without them.
  const line::Job& job = run_->job().job;
  // Blanks alone count as missing. The operator is checked first: with both fields empty, the lot
  // is asked for only at a later try, once the operator is there.
  const char* missing = job.requiresOperator && operatorField_->text().trimmed().isEmpty()
                            ? "The job needs the operator: type or scan it in the Operator field."
                        : job.requiresLot && lotField_->text().trimmed().isEmpty()
                            ? "The job needs the lot: type or scan it in the Lot field."
                            : nullptr;
  if (missing == nullptr) return true;
  notice_->setText(missing);
  return false;
}

void ProductionView::startAll() {
  for (std::size_t i = 0; i < run_->sockets(); ++i) startSocket(i);
}

void ProductionView::startSocket(std::size_t socket) {
  if (!canStart() || run_->working(socket)) return;
  run_->start(socket);
}

// Once stop() returns, the sockets' last news may still be queued; delivering them here brings the
// tiles and counters up to date before the caller goes on.
void ProductionView::stopAll() {
  run_->stop();
  takeNews();
}

// Without a receiver, Qt delivers what is posted to all objects of the calling thread, not just
// this view's news, so other handlers may run inside this call.
void ProductionView::takeNews() {
  QCoreApplication::sendPostedEvents();
}

void ProductionView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
    startAll();
  } else if (key >= Qt::Key_1 && key <= Qt::Key_9) {
    // Qt's digit keys are consecutive, so the difference is the 0-based socket: key 3 gives index
    // 2, the tile with the button "Start 3".
    startSocket(static_cast<std::size_t>(key - Qt::Key_1));
  } else if (key == Qt::Key_Escape) {
    stopAll();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void ProductionView::apply(const SocketNews& n) {
  if (n.socket >= tiles_.size() && !tiles_.empty()) return;
  Tile& t = tiles_.at(n.socket);
  const Look look = LookOf(n.state);
  t.state->setText(look.text);
  // A QLabel is itself a QFrame, so a plain QFrame rule would match the labels too; the frame's
  // own name, such as socketTile2, limits the background to the tile.
  t.frame->setStyleSheet(QString("QFrame#%1 { background: %2; } QFrame#%1 QLabel { color: %3; }")
                             .arg(t.frame->objectName(), look.background, look.foreground));
  // A range of 0 to 0 would turn the bar into Qt's busy indicator, so a missing total becomes 1.
  // Ready then shows 0 of 1, and Good, set to the maximum, shows a full bar even without a total.
  t.progress->setRange(0, n.total > 0 ? static_cast<int>(n.total) : 1);
  t.progress->setValue(n.state == SocketState::Good ? t.progress->maximum()
                                                    : static_cast<int>(n.done));
  t.start->setEnabled(n.state != SocketState::Working);
  // Leaving here keeps progress out of the counters. A working news without a total clears the
  // previous text; one with a total leaves it.
  if (n.state == SocketState::Working) {
    if (n.total == 0) t.detail->setText("");
    return;  // progress only
  }
  t.detail->setText(Q(n.text));
  const std::string lot = lotField_ != nullptr ? lotField_->text().trimmed().toStdString() : "";
  // The lot's counters restart at the first news other than progress after the field changes.
  // Going from lot A to B and back, with news in between, starts A from zero again, while good_
  // and failed_ run on.
  if (lot != countedLot_) {
    countedLot_ = lot;
    lotGood_ = lotFailed_ = 0;
  }
  if (n.state == SocketState::Good) {
    ++good_;
    ++lotGood_;
  } else if (n.state == SocketState::Failed) {
    ++failed_;
    ++lotFailed_;
    // The newest failure goes on top, as in "socket 2 (COM5): mismatch: ...". Past ten entries the
    // oldest is dropped from the end; takeItem() hands over ownership, so it must be deleted here.
    failures_->insertItem(0, Q("socket " + std::to_string(n.socket + 1) + " (" +
                               run_->choices().ports[n.socket] + "): " + n.cause + ": " + n.text));
    while (failures_->count() > 10) delete failures_->takeItem(failures_->count() - 1);
  } else if (n.state == SocketState::Empty) {
    ++empty_;
  }
  if (n.state == SocketState::Done)
    notice_->setText(Q("The job is done: " + n.text + "."));
  else if (n.stopsRun)
    notice_->setText(Q("The run stops: " + n.text + ". Close the job and call the line's owner."));
  showCounts();
}

void ProductionView::showCounts() {
  // The tiles are painted before the footer's labels exist; the constructor calls this again once
  // they do.
  if (goodCount_ == nullptr) return;
  goodCount_->setText(QString("Good %1").arg(good_));
  failedCount_->setText(QString("Failed %1").arg(failed_));
  // Empty sockets stay out of the yield: 19 good and 1 failed give 95.0 %, however many were
  // empty. With no chips counted, a dash avoids dividing by zero.
  const int chips = good_ + failed_;
  yieldText_->setText(chips == 0 ? QString("Yield -")
                                 : QString("Yield %1 %").arg(100.0 * good_ / chips, 0, 'f', 1));
  lotCounts_->setText(Q("Lot " + (countedLot_.empty() ? std::string("-") : countedLot_) +
                        core::Format(": %d good, %d failed", lotGood_, lotFailed_)));
}

}  // namespace vantorelle::ui

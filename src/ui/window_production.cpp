// The window as a production station: the production view over the system's ports, opened
// from the command line (--job) or from File > Production with the station remembered.
#include <QFileDialog>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <algorithm>

#include "line/crypto.h"
#include "line/job_release.h"
#include "line/line_database.h"
#include "platform/port_names.h"
#include "platform/steady_clock.h"
#include "platform/stream_note.h"
#include "platform/system_serial_port.h"
#include "ui/main_window.h"

namespace vantorelle::ui {
namespace {

// A socket's line: the system's serial port on its device, on the steady clock.
ProductionRun::Line SocketLine(const std::string& port) {
  ProductionRun::Line line{std::make_unique<platform::SteadyClock>(),
                           std::make_unique<platform::SystemSerialPort>(),
                           std::make_unique<platform::DeviceStreamNotes>()};
  line.names.point("COM1", platform::DeviceOfGivenName(port));
  return line;
}

}  // namespace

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

std::optional<core::Failure> TfrmEprom::openStation(const StationArguments& a, bool remember) {
  if (production_ != nullptr) return core::Failure{"a job is open already"};
  if (a.ports.empty())
    return core::Failure{
        "this station has no sockets yet: open a job once with vantorelle --job JOB -p PORT "
        "(once per socket), which remembers them"};
  if (a.db && line::HasPassword(*a.db))
    return core::Failure{
        "--db carries a password, which the process list would show: put it in ~/.pgpass "
        "(or PGPASSFILE), or use a certificate"};
  if (a.db && a.station.empty())
    return core::Failure{"--db needs --station NAME: a station settles its own numbers"};
  imageCopies_ = std::make_unique<QTemporaryDir>();
  if (!imageCopies_->isValid())
    return core::Failure{"cannot make a temporary folder for the job's image"};
  auto job = OpenProductionJob(a.job, a.trust, imageCopies_->path().toStdString());
  if (!job) return job.failure();
  StationChoices choices;
  choices.ports = a.ports;
  choices.station = a.station;
  choices.operatorName = a.operatorName;
  choices.lot = a.lot;
  choices.db = a.db;
  if (a.stationKey) {
    choices.stationKey = line::KeyText(*a.stationKey);
    if (!line::PublicKeyOf(choices.stationKey))
      return core::Failure{"--station-key " + *a.stationKey +
                           " is no secret key (the .key file that job keygen wrote)"};
  }
  auto run = std::make_unique<ProductionRun>(std::move(*job), std::move(choices), SocketLine,
                                             ProductionRun::Newsfeed{});
  if (auto failure = run->open()) return failure;
  if (remember) rememberedStation_ = a;
  openProduction(std::move(run));
  return std::nullopt;
}

void TfrmEprom::mnuProductionClick() {
  const auto path = chooseJobFile();
  if (!path) return;
  // The station as the settings remember it from the last --job.
  StationArguments a;
  a.job = *path;
  const settings::SettingsStore stored =
      settingsPlace_ ? settingsPlace_->Load() : settings::SettingsStore();
  const auto text = [&stored](const char* name) {
    const auto value = stored.ReadString(name);
    return value.ok() ? value.value : std::string();
  };
  for (std::string ports = text("StationPorts"); !ports.empty();) {
    const auto end = ports.find(';');
    if (end != 0) a.ports.push_back(ports.substr(0, end));
    ports = end == std::string::npos ? std::string() : ports.substr(end + 1);
  }
  a.station = text("StationName");
  if (const std::string db = text("StationDatabase"); !db.empty()) a.db = db;
  if (auto failure = openStation(a, false)) showError(QString::fromStdString(failure->detail));
}

}  // namespace vantorelle::ui

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/chip_session.h"
#include "core/clock.h"
#include "core/failure.h"
#include "files/formats.h"
#include "line/chip_run.h"
#include "line/job.h"
#include "line/line_run.h"
#include "line/station.h"
#include "link/serial_port.h"

namespace vantorelle::ui {

// A job opened for a station, checked as vantorelle-cli run checks it: its trusted key, its
// signature, its image's SHA-256 and fit. Every chip gets the checked bytes, kept in a copy.
struct ProductionJob {
  line::Job job;
  std::string imageCopy;  // the checked bytes, loaded into every socket's buffer
  files::InputFormat format = files::InputFormat::Binary;
  bool keyTrusted = false;  // false: no key is trusted, no signature was required
};

// Opens the job at path; copyFolder holds the image's copy. A refusal says why in full, as the
// command line's ("line.json is refused: ...; nothing was run").
core::Expected<ProductionJob> OpenProductionJob(const std::string& path,
                                                const std::optional<std::string>& trust,
                                                const std::string& copyFolder);

// What the station is: its ports (one socket each) and who runs it.
struct StationChoices {
  std::vector<std::string> ports;
  std::string station, operatorName, lot;
  std::optional<std::string> db;  // the line's database; none: the serial file and CSV log
  std::string stationKey;         // the station's secret key (its text); empty: no checkpoints
};

// Done: the job's quantity was reached before the chip; nothing was written to it.
enum class SocketState { Ready, Working, Good, Failed, Empty, Done };

// What a socket's tile shows, as a socket's worker reports it.
struct SocketNews {
  std::size_t socket = 0;
  SocketState state = SocketState::Ready;
  std::uint32_t done = 0, total = 0;  // progress while working
  std::optional<std::uint64_t> serial;
  std::string cause;      // the record's cause ("mismatch", "none", ...)
  std::string text;       // what happened, and for a failure what to do
  bool stopsRun = false;  // the station cannot go on (its numbers or its log)
};

// The window's production run: one chip session per socket, each chip run on its own thread
// through the line's RunChip, its number settled and its record written through the line's
// LineRun, as the command line's run does.
class ProductionRun {
 public:
  struct Line {
    std::unique_ptr<core::Clock> clock;
    std::unique_ptr<link::SerialPort> port;
    std::unique_ptr<link::StreamNotes> notes = nullptr;  // none: the line keeps no notes
    link::PortMap names = {};
  };
  // The clock, port and names a socket talks to its board with.
  using LineFactory = std::function<Line(const std::string& port)>;
  // Called from the sockets' threads.
  using Newsfeed = std::function<void(const SocketNews&)>;

  ProductionRun(ProductionJob job, StationChoices choices, LineFactory lines, Newsfeed news);
  ~ProductionRun();
  ProductionRun(const ProductionRun&) = delete;
  ProductionRun& operator=(const ProductionRun&) = delete;

  // The station on the line's database, the serial numbers and the log: why not, when the
  // station cannot start. Nothing touches a board.
  std::optional<core::Failure> open();
  // Where the sockets' news go (from their threads); set before the first start.
  void setNewsfeed(Newsfeed news) { news_ = std::move(news); }
  std::size_t sockets() const { return sockets_.size(); }
  const ProductionJob& job() const { return job_; }
  const StationChoices& choices() const { return choices_; }
  // The operator and the lot for the next chips' records.
  void setOperator(std::string name);
  void setLot(std::string lot);
  // Starts the chip in one socket; false when that socket is still working or the run has
  // stopped for good.
  bool start(std::size_t socket);
  bool working(std::size_t socket) const;
  bool anyWorking() const;
  // Whether the run can take no more chips (its numbers or its log failed).
  bool stopped() const { return halted_.load(); }
  // Every working socket stops at its next step; the call waits for them.
  void stop();
  // Whether a stop was asked for and the sockets have not been started since.
  bool stopRequested() const { return stopRequested_.load(); }
  // The end of the run: every socket stopped, the serial file written back.
  line::RunFinished finish();

 private:
  struct Socket;
  void runChip(Socket& socket);
  void report(Socket& socket, const line::ChipRun& run, double seconds);
  line::LogEntry recordOf(const Socket& socket, const line::ChipRun& run, double seconds);

  ProductionJob job_;
  StationChoices choices_;
  Newsfeed news_;
  std::vector<std::unique_ptr<Socket>> sockets_;
  std::unique_ptr<line::Station> station_;
  line::LineRun line_;
  std::atomic<bool> stopRequested_{false};
  // Set while a stop waits for the sockets: the line's database cancels what it runs for them.
  std::atomic<int> databaseStop_{0};
  std::atomic<bool> halted_{false};
  bool finished_ = false;
  mutable std::mutex mutex_;  // the operator and the lot; the log's order of rows
  std::mutex recordMutex_;
};

}  // namespace vantorelle::ui

#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "commands/chip_session.h"
#include "line/chip_run.h"
#include "line/line_run.h"
#include "link/wire_trace.h"
#include "platform/port_names.h"
#include "platform/steady_clock.h"
#include "platform/stream_note.h"
#include "platform/system_serial_port.h"
#include "settings/settings_store.h"

namespace vantorelle::cli {

using link::TraceFile;
using link::TracingPort;

// The command line's JSON values: the fields in the order they were added.
using Json = nlohmann::ordered_json;
// A JSON value as one line of text. A text that is not UTF-8 (a file name) keeps its valid
// parts, each invalid byte replaced by U+FFFD, so that the line is always valid JSON.
std::string JsonText(const Json& value);

// Status messages through the console, a stop signal as the Cancel button, the progress of
// its board.
class CliHost : public core::Host {
 public:
  CliHost(Console& console, std::size_t slot, std::string prefix)
      : console_(console), slot_(slot), prefix_(std::move(prefix)) {}
  void attach(commands::ChipSession* session) { session_ = session; }
  void pumpEvents() override;
  void playSound(core::MessageKind) override {}
  void repaintNow() override {}
  void messageShown(const core::Status& status, core::MessageKind kind) override;
  void programmed(const core::Status& status, std::uint32_t bytes, std::int32_t lockMode) override;
  void progressStarted(core::ChipWork work, std::uint32_t last) override;
  void progressMoved(std::uint32_t value) override;
  bool stopRequested() override;
  // The bytes the last operation with a progress bar got through.
  std::uint32_t bytes() const { return bytes_; }
  void resetBytes() { bytes_ = 0; }
  // The last message the operations showed, as the status line would show it.
  const std::string& lastStatus() const { return lastStatus_; }

 private:
  Console& console_;
  std::size_t slot_;
  std::string prefix_;
  commands::ChipSession* session_ = nullptr;
  std::uint32_t bytes_ = 0;
  std::uint32_t progressLast_ = 0;
  std::string lastStatus_;
};

// One board: its port, its chip session and what its last chip came to.
struct Board {
  // trace: the --trace file, or null.
  Board(const Options& options, Console& console, std::size_t slot, std::string portName,
        bool several, const settings::SettingsStore& stored, TraceFile* trace = nullptr);
  // A second line on standard error, with the board's prefix: why the chip failed.
  void Explain(const std::string& text);
  // A line of results on standard output (with --json, the results go into the chip's object).
  void Output(const std::string& text) {
    if (!o.json) console.Output(prefix + text + "\n");
  }
  // The device the board's port opens ("/dev/ttyUSB0").
  std::string devicePath() const;
  // A field of the chip's JSON object, after the common ones.
  void AddJson(const std::string& name, Json value) { jsonFields[name] = std::move(value); }

  const Options& o;
  Console& console;
  std::size_t slot;
  std::string portName;  // as given, for the prefix and the summary
  std::string prefix;
  CliHost host;
  platform::SteadyClock clock;
  platform::SystemSerialPort port;
  link::PortMap names;  // the devices COM1..COM4 open, --port PATH over the stored ones
  platform::DeviceStreamNotes notes;
  std::unique_ptr<TracingPort> tracing;  // in front of port with --trace
  // The chip's state, image and outcome, and the commands over the port.
  commands::ChipSession session;
  link::ProgrammerLink& link = session.link;
  commands::ChipCommands& chip = session.chip;
  commands::ImageFiles& files = session.files;
  std::optional<int> formatEntry;
  // Shared by the boards of a run: the serial numbers (with --serial).
  line::LineRun* line = nullptr;  // the run's numbers and records
  // Set by a board whose run must not go on to the next chip (a serial number that no longer
  // fits, a serial file that cannot be written).
  bool stopRun = false;
  // The job's quantity was reached before this chip: nothing was written, no row, the run ends
  // as a finished one.
  bool quantityReached = false;

  // The last chip's run.
  core::Result result = core::Result::None;
  std::string signature;
  std::string imageChecksum;
  std::optional<std::uint64_t> serial;  // the number this chip got
  // In a --repeat run, no chip answered in the socket: it counts as empty, not as failed, and
  // leaves no row.
  bool emptySocket = false;
  double seconds = 0;
  std::string reason;  // the last second line
  std::string status;  // the chip's status when the command line failed it, else empty
  Json jsonFields = Json::object();
};

// The chip's run as one JSON object (one line, no line end).
std::string JsonOf(const Board& b);

// Chooses the board's port, chip and lock mode from the options over the stored settings;
// a usage error's exit status, or nothing.
std::optional<int> SetUpBoard(Board& b, const settings::SettingsStore& stored);
// -d auto: the chip is named by its signature, chip by chip.
bool AutoDevice(const Options& o);
// The command works on files alone (convert, checksum): no port, no board.
bool FilesOnly(const Options& o);
// The lock mode of -l for the chosen chip; a message when the chip does not offer it.
std::optional<std::string> ApplyLockMode(Board& b);

// The exit status of the command's outcome; a failure gets its second line, which says why.
int Finish(Board& b);
// A failure the command line found itself (it has said why already).
int Fail(Board& b, core::Result result = core::Result::Failed);

using line::ResultName;
// Why a chip failed, as the log and JSON name it: the operation's cause ("mismatch",
// "no-board-answer", ...), what a stop left ("stopped-not-verified", ...), or "refused", or
// "precheck" for a chip the command
// line's own checks stopped before writing (a signature that is not the chip's, an image that
// does not fit); "none" for a good chip.
const char* CauseOf(const Board& b);

}  // namespace vantorelle::cli

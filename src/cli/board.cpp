#include "cli/board.h"

#include <algorithm>
#include <cmath>

#include "cli/command_steps.h"
#include "cli/habits.h"
#include "cli/stop.h"
#include "core/format.h"
#include "core/text.h"
#include "platform/file_owner.h"
#include "platform/file_sync.h"
#include "words/advice.h"
#include "words/status_text.h"

namespace vantorelle::cli {
namespace {

// Without -p the port is the stored or default one, which may not be the board's at all: what
// a failure to reach the board adds then. `port` names the device when it is worth saying.
std::string NoPortGiven(const Board& b, const std::string& port) {
  if (!b.portName.empty()) return {};
  const std::string used = core::Format("COM%d", b.session.state().portNumber) +
                           (port.empty() ? std::string() : " (" + port + ")");
  return "; no -p was given, so " + used + " was used: name the board's port, for example -p " +
         platform::kExamplePort + " (vantorelle-cli ports lists them)";
}

// The second line of a failure whose status text does not say why, by cause; %s is the
// outcome's detail (mostly the port's path).
void ExplainFailure(Board& b, const core::Outcome& outcome) {
  if (outcome.cause == core::Cause::PortNotOpened) {
    b.Explain("cannot open " + (outcome.detail.empty() ? std::string("the port") : outcome.detail) +
              NoPortGiven(b, {}));
    if (const auto hint = ChipGivenAsPort(b.portName)) b.console.Status(b.slot, b.prefix, *hint);
    return;
  }
  if (outcome.cause == core::Cause::File) {
    if (!outcome.detail.empty()) b.Explain(outcome.detail);
    return;
  }
  // A board that cannot understand the line is no silent board.
  const bool handshake =
      outcome.cause == core::Cause::NoBoardAnswer || outcome.cause == core::Cause::FirmwareCheck;
  if (const std::string& problem = b.link.lineProblem(); handshake && !problem.empty()) {
    b.Explain(problem);
    return;
  }
  std::string text = words::Advice(outcome, b.devicePath());
  if (text.empty()) return;
  if (outcome.cause == core::Cause::NoBoardAnswer) text += NoPortGiven(b, b.devicePath());
  b.Explain(text);
}

// COM1..COM4 (any case, or 1..4) by number; a path, or a bare device name under /dev, through
// COM1 pointed at it for this run (byPath says so). Nothing for a name that is neither.
std::optional<int> ChoosePort(const std::string& given, link::PortMap& names, bool* byPath) {
  const std::string name = core::Lower(given);
  if (name.size() == 4 && name.starts_with("com") && name[3] >= '1' && name[3] <= '4')
    return name[3] - '0';
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '4') return name[0] - '0';
  if (given.empty()) return std::nullopt;
  *byPath = true;
  names.point("COM1", platform::DeviceOfGivenName(given));
  return 1;
}

// The stored chip is used only when its name and its tag agree and the device menu offers it;
// otherwise what disagrees.
std::optional<std::string> StoredDeviceDisagrees(const core::ProgrammerState& state) {
  const std::string& name = state.deviceName;
  const auto entry = core::FindChip(name);
  const auto tagName = core::FirstCaptionForTag(state.deviceTag);
  std::string problem;
  if (!entry) {
    problem = "the stored DEVICE \"" + name + "\" is no chip of the device menu";
  } else if (entry->tag != state.deviceTag) {
    problem = "the stored DEVICE \"" + name + "\" disagrees with the stored Epr_DeviceID " +
              std::to_string(state.deviceTag) + " (" +
              (tagName.empty() ? std::string("no chip") : std::string(tagName)) + ")";
  } else if (!entry->enabled) {
    problem = "the stored device " + name + " is disabled in the device menu";
  } else {
    return std::nullopt;
  }
  return problem + ": choose the chip with -d NAME";
}

}  // namespace

void CliHost::pumpEvents() {
  // A signal cancels as Cancel does: the loop ends with its closing sequence, so the board is
  // never left inside a stream.
  if (StopRequested() && session_ != nullptr) session_->RequestCancel();
}

void CliHost::progressStarted(core::ChipWork work, std::uint32_t last) {
  // The clock starts anew with each operation's progress.
  progressLast_ = last;
  console_.StartProgress(slot_, prefix_, words::Caption(work));
}

void CliHost::progressMoved(std::uint32_t value) {
  // The erase's progress is a single step that no byte moves: it has no bar and no byte count.
  if (session_ == nullptr || progressLast_ <= 1) return;
  // The progress counts addresses: up to the chip's size for a read or a blank check, up to the
  // last address for a verify or a programming run. The bar counts bytes, the same for all.
  const std::uint32_t total =
      progressLast_ < session_->state().bufferSize ? progressLast_ + 1 : progressLast_;
  bytes_ = std::min(value + 1, total);
  console_.Progress(slot_, bytes_, total);
}

bool CliHost::stopRequested() {
  return StopRequested();
}

void CliHost::messageShown(const core::Status& status, core::MessageKind) {
  lastStatus_ = core::DisplayText(words::StatusText(status));
  console_.Status(slot_, prefix_, lastStatus_);
}

// The window's closing text names the lock bits whether or not they were written; the command
// line says what the run did.
void CliHost::programmed(const core::Status&, std::uint32_t bytes, std::int32_t lockMode) {
  lastStatus_ = lockMode > 0 ? core::Format(
                                   "Chip programmed, verified and locked with mode %d "
                                   "(%u bytes)",
                                   lockMode, bytes)
                             : core::Format("Chip programmed and verified (%u bytes)", bytes);
  console_.Status(slot_, prefix_, lastStatus_);
}

Board::Board(const Options& options, Console& console, std::size_t slot, std::string portName,
             bool several, const settings::SettingsStore& stored, TraceFile* trace)
    : o(options),
      console(console),
      slot(slot),
      portName(std::move(portName)),
      prefix(several ? this->portName + ": " : std::string()),
      host(console, slot, prefix),
      names(platform::SystemPortMap(&stored)),
      tracing(trace != nullptr ? std::make_unique<TracingPort>(port, *trace) : nullptr),
      session(host, clock,
              {tracing ? static_cast<link::SerialPort&>(*tracing) : port, &names, &notes}) {
  if (tracing) link.setPauseNotes(tracing.get());
  files.ownerCopier = platform::CopyOwner;
  files.durability = platform::DurableWrites();
  files.exactSaveName = true;
  files.dashIsStandardOutput = true;
  link.setReadTimeout(options.timeoutMs);
  // One command keeps its port from its first step to its last: no other program can take
  // the board between the signature check, the erase, the programming and the lock bits.
  link.holdPort(true);
  host.attach(&session);
}

void Board::Explain(const std::string& text) {
  reason = text;
  console.Status(slot, prefix, "vantorelle-cli: " + text);
}

std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Board::devicePath() const {
  return session.link.deviceOf(session.state().portNumber);
}

std::string JsonOf(const Board& b) {
  Json json = Json::object();
  json["operation"] = b.o.args.front();
  if (!FilesOnly(b.o)) {
    json["port"] =
        b.portName.empty() ? core::Format("COM%d", b.session.state().portNumber) : b.portName;
    json["path"] = b.devicePath();
  }
  json["device"] =
      b.session.state().deviceName.empty() ? Json(nullptr) : Json(b.session.state().deviceName);
  json["ok"] = b.result == core::Result::Succeeded;
  json["result"] = b.emptySocket ? "empty" : ResultName(b.result);
  json["status"] = b.status.empty() ? b.host.lastStatus() : b.status;
  json["reason"] = b.reason;
  if (!b.signature.empty()) {
    const auto& s = b.session.state();
    json["signature"] = {{"manufacturer", core::Format("0x%02X", s.signatureManufacturer)},
                         {"device", core::Format("0x%02X", s.signatureDevice)},
                         {"third", core::Format("0x%02X", s.signatureThirdByte)}};
  }
  json["serial"] = b.serial ? Json(*b.serial) : Json(nullptr);
  json["cause"] = CauseOf(b);
  if (!b.o.jobHash.empty()) json["job"] = b.o.jobHash;
  const std::pair<const char*, const std::optional<std::string>*> line[] = {
      {"station", &b.o.station}, {"operator", &b.o.operatorName}, {"lot", &b.o.lot}};
  for (const auto& [name, value] : line) {
    if (*value) json[name] = **value;
  }
  json["bytes"] = b.host.bytes();
  json["seconds"] = std::round(b.seconds * 1000.0) / 1000.0;
  for (const auto& [name, value] : b.jsonFields.items()) json[name] = value;
  return JsonText(json);
}

const char* CauseOf(const Board& b) {
  return line::RecordCause(b.result, b.session.outcome(), b.session.state(), b.o.erase,
                           b.emptySocket);
}

int Finish(Board& b) {
  b.result = b.session.outcome().result;
  if (b.session.outcome().succeeded()) return kExitOk;
  if (b.result == core::Result::Cancelled) {
    ExplainStop(b);  // what the stop left of the chip
    return kExitFailure;
  }
  if (b.result == core::Result::None) b.result = core::Result::Failed;
  ExplainFailure(b, b.session.outcome());
  return kExitFailure;
}

int Fail(Board& b, core::Result result) {
  b.result = result;
  // The status line still shows the last board step, which went well: the chip's status is
  // the command line's own line instead.
  if (!b.reason.empty()) b.status = "vantorelle-cli: " + b.reason;
  return kExitFailure;
}

std::optional<int> SetUpBoard(Board& b, const settings::SettingsStore& stored) {
  if (b.o.format) b.formatEntry = SaveEntryFor(*b.o.format);
  // convert without -d works on the data alone: no chip, no stored settings.
  if (b.o.args.front() == "convert" && !b.o.device) return std::nullopt;
  if (auto error = b.session.ApplySettings(&stored)) b.Explain("settings: " + *error);
  if (!b.o.ports.empty()) {
    bool byPath = false;
    const auto number = ChoosePort(b.portName, b.names, &byPath);
    if (!number) return UsageError("unknown port " + b.portName);
    // A port given by its device is named by it, not by the COM1 it stands in for.
    if (byPath) b.link.setPortLabel(b.names.resolve("COM1"));
    b.session.ChoosePort(*number - 1);
  }
  if (AutoDevice(b.o)) {
    // Chosen chip by chip, from its signature.
  } else if (b.o.device) {
    const auto entry = core::FindChip(*b.o.device);
    if (!entry) {
      std::string names;
      for (const auto& e : core::Mcs51Chips()) {
        if (e.enabled) names.append(1, ' ').append(e.caption);
      }
      return UsageError("unknown device " + *b.o.device + "; the chips are:" + names +
                        " (or auto)");
    }
    if (!entry->enabled)
      return UsageError("device " + *b.o.device + " is disabled in the device menu");
    b.session.ChooseChip(*entry);
  } else if (b.session.state().bufferSize != 0) {
    if (const auto disagreement = StoredDeviceDisagrees(b.session.state()))
      return UsageError(*disagreement);
  }
  b.session.ClearBuffer(0xFF);
  if (b.session.state().bufferSize == 0 && !AutoDevice(b.o)) {
    b.session.Message(core::Said::SelectDevice, core::MessageKind::Warning);
    // avrdude's users name the chip with -p: the hint says where it goes.
    std::optional<std::string> hint;
    for (const std::string& port : b.o.ports) {
      if (!hint) hint = ChipGivenAsPort(port);
    }
    return UsageError("choose a chip with -d NAME; `vantorelle-cli devices` lists them", hint);
  }
  if (!AutoDevice(b.o)) {
    if (const auto refusal = ApplyLockMode(b)) return UsageError(*refusal);
  }
  return std::nullopt;
}

bool AutoDevice(const Options& o) {
  return o.device && core::EqualsNoCase(*o.device, "auto");
}

bool FilesOnly(const Options& o) {
  return o.args.front() == "convert" || o.args.front() == "checksum";
}

std::optional<std::string> ApplyLockMode(Board& b) {
  // After the selection, which puts the mode back to 0. The 20-pin chips offer no mode 3.
  const int lockMode = b.o.lockMode.value_or(0);
  const auto chip = core::FindChipByTag(b.session.state().deviceTag);
  if (chip && lockMode > chip->highestLockMode)
    return core::Format("lock mode %d is not offered for the ", lockMode) +
           b.session.state().deviceName;
  b.session.SetLockMode(lockMode);
  return std::nullopt;
}

}  // namespace vantorelle::cli

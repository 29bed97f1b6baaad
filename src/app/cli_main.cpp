// vantorelle-cli: every chip and file command of the programmer from a command line, through
// the same core functions the window uses, with the same messages. Success is what the commands
// report as their outcome, never what their messages say.
#include "cli/board.h"
#include "cli/commands.h"
#include "cli/job_commands.h"
#include "cli/line_station.h"
#include "cli/options.h"
#include "cli/production.h"
#include "cli/report.h"
#include "cli/streams.h"

int main(int argc, char** argv) {
  using namespace vantorelle::cli;
  Options o;
  if (const auto exit = ParseOptions(argc, argv, o)) return *exit;
  if (o.args.empty()) return UsageError("no command");
  if (o.args[0] == "job") return RunJobCommand(o);
  if (o.args[0] == "report") return RunReport(o);
  if (o.args[0] == "db") return RunDatabaseCommand(o);
  // An option a known command does not take is refused before anything is opened.
  if (o.args[0] == "run" || FindCommand(o.args[0]) != nullptr) {
    if (const auto exit = RefuseMisplacedOptions(o, o.args[0])) return *exit;
  }
  StandardInputCopy jobImage;  // a job's image as checked, kept for the whole run
  if (o.args[0] == "run") {
    if (const auto exit = TakeJob(o, jobImage)) return *exit;
  }
  const std::string& name = o.args[0];
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageError("unknown command " + name);
  if (o.args.size() != command->files.size() + 1)
    return UsageError(name + ": wrong number of arguments");
  if (name == "lock" && o.lockMode.value_or(0) == 0)
    return UsageError("lock needs a lock mode: -l 1, -l 2 or -l 3");
  if (o.ports.size() > 1 && !command->severalBoards) return UsageError(name + " takes one port");
  if (o.format && !SaveEntryFor(*o.format)) return UsageError("unknown format " + *o.format);
  if ((o.serialFile || o.serialStart != 1 || o.serialStep != 1 || o.series) && !o.serial)
    return UsageError("--serial-start, --serial-step, --serial-file and --series go with --serial");
  if (AutoDevice(o) && FilesOnly(o))
    return UsageError("-d auto needs a chip in a socket: " + name + " takes a chip name");
  if (o.json) {
    // Standard output carries the JSON objects: no data goes there too.
    for (std::size_t i = 0; i < command->files.size(); ++i) {
      if (command->files[i] == 'o' && o.args[i + 1] == "-")
        return UsageError("--json writes its results to standard output: give OUT a file name");
    }
  }
  if (command->run == nullptr) return name == "ports" ? ListPorts(o.json) : ListDevices(o.json);
  StandardInputCopy input;
  if (const auto exit = PrepareStandardStreams(o, command->files, input)) return *exit;
  return RunOnBoards(o, *command);
}

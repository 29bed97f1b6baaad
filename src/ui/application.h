#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorelle::ui {

// Names the application. No display name is set: the toolkit would append it to every window
// title, and each title must be exactly the window's own caption.
void ConfigureApplication();

// --help and --version, answered (on standard output, exit status 0) before the toolkit looks
// for a display; nothing for any other command line. Other arguments that start with '-' are
// the toolkit's.
std::optional<int> AnswerWithoutDisplay(int argc, char** argv, const char* version);

// The image named on the command line, after the toolkit took its own options: the last
// argument that is not an option or an option's value ("--" ends the options).
std::optional<std::string> FileToLoad(int argc, char** argv);

// A station's command line: --job JOB, -p PORT once per socket, --station, --operator, --lot,
// --db and --trust, as vantorelle-cli takes them. Nothing without --job; a usage error's text
// when an option lacks its value or a port is missing.
struct StationArguments {
  std::string job;
  std::vector<std::string> ports;
  std::string station, operatorName, lot;
  std::optional<std::string> db, trust;
  std::optional<std::string> stationKey;  // signs checkpoints of the station's chain
};
struct StationArgumentsRead {
  std::optional<StationArguments> station;
  std::string error;
};
StationArgumentsRead ReadStationArguments(int argc, char** argv);

}  // namespace vantorelle::ui

#include "ui/application.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/programmer_state.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "ui/fonts.h"
#include "ui/pictures.h"

namespace vantorelle::ui {

void ConfigureApplication() {
  // The name desktops group the windows by (the X11 WM_CLASS, the Wayland application id) and
  // find the desktop file and the icon with. The title bar shows the window's caption.
  QApplication::setApplicationName(QString::fromLatin1(
      core::ApplicationName.data(), static_cast<int>(core::ApplicationName.size())));
  QGuiApplication::setDesktopFileName(QApplication::applicationName());
  QApplication::setWindowIcon(ToolIcon(Picture::Emblem));
  // On Windows, the forms' own font, as Windows names it today (the TrueType "MS Sans Serif"),
  // then Tahoma, then the system's own: only a face that is installed is named, since a missing
  // first choice (or the bitmap "MS Sans Serif", which has no outlines to scale) leaves line
  // edits empty. The Linux desktops keep their own.
  if (!platform::OnWindows) return;
  QFont font = QApplication::font();
  font.setFamily(FirstInstalledFamily({"Microsoft Sans Serif", "Tahoma"},
                                      QFontDatabase::systemFont(QFontDatabase::GeneralFont)));
  // Smoothed glyphs even where the system's font smoothing is off: some faces' black-and-white
  // glyphs at the forms' 11 pixels lose the details that tell letters apart (Wine's Tahoma
  // draws 'f' as 't', and "Buffer" reads "Butter").
  font.setStyleStrategy(QFont::PreferAntialias);
  QApplication::setFont(font);
}

namespace {

constexpr const char* kHelp =
    "usage: vantorelle [FILE]\n"
    "The window of the Vantorelle programmer board: read, program, verify, erase and lock\n"
    "MCS-51 chips, and edit their images. FILE is loaded at start as Load would load it\n"
    "(the loader by its extension: .hex Intel HEX, .eep EEP, .s .s19 .s2 .s3 S-records,\n"
    "anything else binary).\n"
    "\n"
    "  -h, --help     this text;  -V, --version  the version\n"
    "\n"
    "A production station: vantorelle --job JOB -p PORT [-p PORT]... [--station NAME]\n"
    "[--operator NAME] [--lot LOT] [--db URL] [--trust KEY] [--station-key KEY] opens the\n"
    "signed job for an operator, one socket per port, checked as vantorelle-cli run checks\n"
    "it; with --station-key the station signs a checkpoint of its log every 100 chips and\n"
    "when the job is closed.\n"
    "\n";
// The part of the help that differs per system: where ports and settings are.
constexpr const char* kWindowsHelp =
    "Com1..Com4 are the ports COM1..COM4. VANTORELLE_TIMEOUT_MS sets the read time-out\n"
    "of the board's answers (default 50).\n"
    "Settings: the registry key HKEY_CURRENT_USER\\Software\\Vantorelle\\Ostrel.\n";
constexpr const char* kLinuxHelp =
    "It needs a desktop session (or Xvfb); Qt's own options such as -platform apply.\n"
    "Environment: VANTORELLE_COM1..VANTORELLE_COM4 point a port at a device (/dev/ttyUSB0);\n"
    "VANTORELLE_TIMEOUT_MS sets the read time-out of the board's answers (default 50).\n"
    "Settings: $XDG_CONFIG_HOME/Vantorelle/Ostrel.reg (~/.config/Vantorelle/Ostrel.reg).\n";

}  // namespace

std::optional<int> AnswerWithoutDisplay(int argc, char** argv, const char* version) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      platform::ShowProgramText(
          (std::string(kHelp) + (platform::OnWindows ? kWindowsHelp : kLinuxHelp)).c_str(),
          "Vantorelle");
      return 0;
    }
    if (arg == "-V" || arg == "--version") {
      platform::ShowProgramText(("vantorelle " + std::string(version) + "\n").c_str(),
                                "Vantorelle");
      return 0;
    }
  }
  return std::nullopt;
}

namespace {

// The station's options that take a value, in the forms "--job JOB" and "--job=JOB".
constexpr std::string_view kStationOptions[] = {"--job",     "-p",         "--port",
                                                "--station", "--operator", "--lot",
                                                "--db",      "--trust",    "--station-key"};

// The option an argument names, and its value when given as "--name=value".
std::optional<std::pair<std::string_view, std::optional<std::string>>> StationOption(
    std::string_view arg) {
  for (const std::string_view name : kStationOptions) {
    if (arg == name) return std::pair{name, std::optional<std::string>()};
    if (arg.size() > name.size() + 1 && arg.starts_with(name) && arg[name.size()] == '=')
      return std::pair{name, std::optional<std::string>(arg.substr(name.size() + 1))};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FileToLoad(int argc, char** argv) {
  std::optional<std::string> file;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (const auto option = optionsEnded ? std::nullopt : StationOption(arg)) {
      if (!option->second) ++i;  // its value
    } else if (optionsEnded || !arg.starts_with('-') || arg == "-") {
      file = std::string(arg);
    }
  }
  return file;
}

StationArgumentsRead ReadStationArguments(int argc, char** argv) {
  StationArguments a;
  bool job = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    const auto option = StationOption(arg);
    if (!option) continue;
    std::string value;
    if (option->second) {
      value = *option->second;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return {std::nullopt, "option " + std::string(option->first) + " needs a value"};
    }
    const std::string_view name = option->first;
    if (name == "--job") {
      a.job = value;
      job = true;
    } else if (name == "-p" || name == "--port") {
      a.ports.push_back(value);
    } else if (name == "--station") {
      a.station = value;
    } else if (name == "--operator") {
      a.operatorName = value;
    } else if (name == "--lot") {
      a.lot = value;
    } else if (name == "--db") {
      a.db = value;
    } else if (name == "--station-key") {
      a.stationKey = value;
    } else {
      a.trust = value;
    }
  }
  if (!job) return {};
  if (a.ports.empty()) return {std::nullopt, "--job needs the sockets' ports: -p PORT for each"};
  return {a, {}};
}

}  // namespace vantorelle::ui

/*
 * Answers the command line's questions about its terminal with POSIX calls and hands stop signals
 * to a callback. The functions that only a Windows console needs are empty, so callers can run the
 * same sequence on both systems.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "platform/terminal.h"

namespace vantorelle::platform {

bool IsStandardOutput(int fd) {
  struct stat a {
  }, b{};
  // Inode numbers repeat across file systems, so the device must match too. A closed descriptor
  // makes fstat fail, which gives false.
  return ::fstat(fd, &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) != 0;
}

bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO) != 0;
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) != 0;
}

void UseBinaryStandardStreams() {}

void EnableTerminalEscapes() {}

// The callback runs in signal context, so it may only do what is async-signal-safe.
void InstallStopHandler(void (*onStop)(int)) {
  struct sigaction sa {};
  sa.sa_handler = onStop;  // no SA_RESTART: a prompt waiting for Enter ends too
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void StopHandled() {}

bool TerminalTakesEscapes() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

bool DisplayAvailable(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  }
  // Starts after the program's name; the value that follows the option is not looked at.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-platform") return true;
  }
  return false;
}

void ShowProgramText(const char* text, const char* /*caption*/) {
  std::fputs(text, stdout);
}

}  // namespace vantorelle::platform

/*
 * Gives the command line and the window program their console services through Win32 and the C
 * runtime. InstallStopHandler, OnConsoleEvent and StopHandled share two globals: the callback to
 * run, and an event by which the main program releases a handler that is holding the process open.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "platform/terminal.h"

namespace vantorelle::platform {

bool IsStandardOutput(int fd) {
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (file == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || out == nullptr) return false;
  // Equal handles settle it without a query, which matters for handles that give no file
  // information. Different handles can still lead to one file, so the volume and file index are
  // compared next.
  if (file == out) return true;
  return GetFileInformationByHandle(file, &a) && GetFileInformationByHandle(out, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
namespace {

void (*gOnStop)(int) = nullptr;
HANDLE gDone = nullptr;

// The system calls this on a thread of its own, so the callback runs alongside the main program.
// TRUE keeps the default handler from ending the process; FALSE passes the event on.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (gOnStop == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      gOnStop(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: let the operation send its closing sequence
      // first (the system allows about five seconds).
      gOnStop(1);  // SIGHUP's number: the console went away
      // Ends early when StopHandled sets the event; 4.5 seconds stays inside the system's limit.
      if (gDone != nullptr) WaitForSingleObject(gDone, 4500);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void EnableTerminalEscapes() {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode))
    SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void InstallStopHandler(void (*onStop)(int)) {
  gOnStop = onStop;
  // A manual-reset event stays set, so a console closed after StopHandled is not held up. Both
  // globals are filled before the handler is registered, so an event cannot find them half set.
  gDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void StopHandled() {
  if (gDone != nullptr) SetEvent(gDone);
}

bool TerminalTakesEscapes() {
  return true;
}

bool DisplayAvailable(int /*argc*/, char** /*argv*/) {
  return true;
}

void ShowProgramText(const char* text, const char* caption) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool redirected =
      out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN;
  if (redirected) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    return;
  }
  // Attaching does not redirect stdout, so the console is opened by name. With no parent console
  // to attach to, the message box is used.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (FILE* console = std::fopen("CONOUT$", "w")) {
      std::fputs(text, console);
      std::fclose(console);
      return;
    }
  }
  MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace vantorelle::platform

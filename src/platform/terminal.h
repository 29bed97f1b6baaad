#pragma once

namespace vantorelle::platform {

// What the command line needs of its terminal, on Linux and on Windows.

// True when standard error / standard input is a terminal (a console on Windows).
bool StderrIsTerminal();
bool StdinIsTerminal();
bool StdoutIsTerminal();
// True when the open file is the one standard output writes to (the same file, pipe or device).
bool IsStandardOutput(int fd);

// Standard input and output carry bytes unchanged (a Windows console program's are text streams
// that turn LF into CR LF unless told otherwise).
void UseBinaryStandardStreams();

// Lets the progress display's escape sequences work (a Windows console must be asked to).
void EnableTerminalEscapes();
// Whether the terminal takes escape sequences at all: not one whose TERM is unset, empty or
// "dumb"; a Windows console always, once asked.
bool TerminalTakesEscapes();

// Whether a window program has somewhere to show its window: on Linux a display, or a platform
// plugin chosen by the environment or by -platform; on Windows always.
bool DisplayAvailable(int argc, char** argv);

// onStop(N) runs when the user or the system asks the program to stop: SIGINT, SIGTERM and
// SIGHUP on Linux; Ctrl+C, Ctrl+Break and closing the console on Windows (as SIGINT, SIGINT and
// SIGHUP). A closed pipe and the file-size limit come back as write errors instead of ending
// the program.
void InstallStopHandler(void (*onStop)(int));

// Tells a waiting stop handler that the program is done: closing a Windows console ends the
// process when the handler returns, so it waits for the running operation to end first.
void StopHandled();

// A window program's answer to --help or --version: written to standard output. On Windows a
// window program has no console of its own: the text goes to standard output when that is a
// file or pipe, else to the console the program was started from, else into a message box
// with the caption.
void ShowProgramText(const char* text, const char* caption);

}  // namespace vantorelle::platform

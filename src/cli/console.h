#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vantorelle::cli {

// Standard error and standard output of the command line, shared by the boards that run at
// once: whole lines, each status line prefixed with its board's port when there are several,
// and on a terminal a block of progress lines, one per board, kept below the messages.
class Console {
 public:
  // quiet: a board's status lines are held until its chip's run ends, and shown only when it
  // failed. verbose: the summary line of every operation, also where no bar is drawn.
  Console(std::size_t boards, bool showProgress, bool quiet = false, bool verbose = false);

  // A status line of the board in slot (prefix empty for a single board).
  void Status(std::size_t slot, const std::string& prefix, const std::string& text);
  // The board's chip is done: with quiet, its held lines are shown when it failed, else dropped.
  void EndChip(std::size_t slot, bool failed);
  // A line of results on standard output.
  void Output(const std::string& text);
  // A board's progress: done of total bytes; drawn at most every 100 ms, and always when done.
  void Progress(std::size_t slot, std::uint32_t done, std::uint32_t total);
  // A board's progress starts anew for an operation (the clock of its rate), or ends: the bar
  // goes and a summary line of the operation stays ("Reading Chip: 2048 bytes in 1.23 s").
  void StartProgress(std::size_t slot, const std::string& label, const std::string& caption);
  void EndProgress(std::size_t slot);

 private:
  struct Line {
    bool active = false;
    std::string label;    // the board's prefix
    std::string caption;  // the operation's
    std::uint32_t value = 0, maxValue = 0;
    std::chrono::steady_clock::time_point started{};
    std::vector<std::string> held;  // status lines kept back by quiet
  };
  void Clear();
  void Draw();
  // The summary line of a line whose operation ended, which then goes.
  void Summarise(Line& line);

  std::mutex mutex_;
  std::vector<Line> lines_;
  bool showProgress_;
  bool quiet_;
  bool verbose_;
  int drawn_ = 0;  // progress lines on the screen now
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace vantorelle::cli

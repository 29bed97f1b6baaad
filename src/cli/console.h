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
  Console(std::size_t boards, bool showProgress);

  // A status line of a board (prefix empty for a single board).
  void Status(const std::string& prefix, const std::string& text);
  // A line of results on standard output.
  void Output(const std::string& text);
  // A board's progress; drawn at most every 100 ms.
  void Progress(std::size_t slot, std::uint32_t value, std::uint32_t maxValue);
  // A board's progress starts anew (the clock of its rate) or ends (its line goes).
  void StartProgress(std::size_t slot, const std::string& label);
  void EndProgress(std::size_t slot);

 private:
  struct Line {
    bool active = false;
    std::string label;
    std::uint32_t value = 0, maxValue = 0;
    std::chrono::steady_clock::time_point started{};
  };
  void Clear();
  void Draw();

  std::mutex mutex_;
  std::vector<Line> lines_;
  bool showProgress_;
  int drawn_ = 0;  // progress lines on the screen now
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace vantorelle::cli

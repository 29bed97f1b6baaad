/*
 * Writes the command line's messages and results, and keeps a block of progress bars below the
 * messages on standard error. Public methods that change shared state take mutex_ first; Clear,
 * Draw and Summarise expect it held, since the mutex is not recursive. A message goes out between
 * Clear, which wipes the block, and Draw, which rebuilds it from lines_. The boards share drawn_
 * and lastDraw_, while the slot picks a board's own Line.
 */
#include "cli/console.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace vantorelle::cli {

Console::Console(std::size_t boards, bool showProgress, bool quiet, bool verbose)
    : lines_(boards), showProgress_(showProgress), quiet_(quiet), verbose_(verbose) {}

void Console::Status(std::size_t slot, const std::string& prefix, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (quiet_) {
    lines_.at(slot).held.push_back(prefix + text);
    return;
  }
  // Without the wipe the text would land at the end of the last bar, because Draw leaves the
  // cursor there.
  Clear();
  std::cerr << prefix << text << std::endl;
  Draw();
}

void Console::EndChip(std::size_t slot, bool failed) {
  std::lock_guard lock(mutex_);
  Line& line = lines_.at(slot);
  if (failed && !line.held.empty()) {
    Clear();
    for (const std::string& text : line.held) std::cerr << text << '\n';
    std::cerr << std::flush;
    Draw();
  }
  line.held.clear();
}

void Console::Output(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::cout << text << std::flush;
}

void Console::StartProgress(std::size_t slot, const std::string& label,
                            const std::string& caption) {
  std::lock_guard lock(mutex_);
  Line& line = lines_.at(slot);
  // A bar whose operation was not ended gets its summary now, before its numbers are reset.
  // maxValue 0 means no total has come yet, so there is nothing to sum up.
  if (line.active && line.maxValue != 0) {
    Clear();
    Summarise(line);
    Draw();
  }
  line.active = true;
  line.label = label;
  line.caption = caption;
  line.value = 0;
  line.maxValue = 0;
  line.started = std::chrono::steady_clock::now();
}

void Console::EndProgress(std::size_t slot) {
  std::lock_guard lock(mutex_);
  Clear();
  Line& line = lines_.at(slot);
  if (line.active && line.maxValue != 0) Summarise(line);
  line.active = false;
  Draw();
}

void Console::Summarise(Line& line) {
  line.active = false;
  if (quiet_ || (!showProgress_ && !verbose_)) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - line.started).count();
  if (line.value >= line.maxValue) {
    std::fprintf(stderr, "%s%s: %u bytes in %.2f s\n", line.label.c_str(), line.caption.c_str(),
                 line.value, seconds);
  } else {
    std::fprintf(stderr, "%s%s: stopped at %u of %u bytes after %.2f s\n", line.label.c_str(),
                 line.caption.c_str(), line.value, line.maxValue, seconds);
  }
  line.maxValue = 0;
}

void Console::Progress(std::size_t slot, std::uint32_t done, std::uint32_t total) {
  if (!showProgress_ && !verbose_) return;
  std::lock_guard lock(mutex_);
  Line& line = lines_.at(slot);
  line.active = true;
  line.value = done;
  line.maxValue = total;
  if (!showProgress_) return;
  // lastDraw_ serves the boards together: a call that comes too soon leaves its count in the line,
  // and the next draw shows it.
  const auto now = std::chrono::steady_clock::now();
  // The last frame is always drawn: the bar ends at 100 % and the full count.
  if (done < total && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  Clear();
  Draw();
}

void Console::Clear() {
  if (drawn_ == 0) return;
  // Back to the first progress line, then everything below it goes.
  if (drawn_ > 1) std::fprintf(stderr, "\033[%dA", drawn_ - 1);
  std::fprintf(stderr, "\r\033[J");
  drawn_ = 0;
}

void Console::Draw() {
  if (!showProgress_) return;
  const auto now = std::chrono::steady_clock::now();
  for (const Line& line : lines_) {
    // A total of 0 is skipped also because the fraction below divides by it. 512 of 2048 bytes
    // give 0.25, so 7 of the 30 cells are filled.
    if (!line.active || line.maxValue == 0) continue;
    if (drawn_ > 0) std::fputc('\n', stderr);
    const double fraction = std::min(1.0, static_cast<double>(line.value) / line.maxValue);
    const double seconds = std::chrono::duration<double>(now - line.started).count();
    const int width = 30;
    const int filled = static_cast<int>(fraction * width);
    std::fprintf(stderr, "%s[%s%s] %3d%%  %u/%u bytes  %.1f s  %.0f B/s ", line.label.c_str(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
                 static_cast<int>(fraction * 100), line.value, line.maxValue, seconds,
                 seconds > 0 ? line.value / seconds : 0.0);
    ++drawn_;
  }
  std::fflush(stderr);
}

}  // namespace vantorelle::cli

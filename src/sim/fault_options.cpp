#include "sim/fault_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vantorelle::sim {
namespace {

bool ParseNumber(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const std::string s(text);
  errno = 0;
  out = std::strtoull(s.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace

bool ApplyFault(std::string_view option, BoardFaults& faults) {
  const auto eq = option.find('=');
  const std::string_view name = option.substr(0, eq);
  const std::string_view arg = eq == std::string_view::npos ? "" : option.substr(eq + 1);
  if (name == "silent-after") {
    if (arg.empty()) return false;
    faults.silentAfter = std::string(arg);
    return true;
  }
  const bool needsArg = name == "refuse-byte" || name == "stop-after" || name == "reply-delay";
  const bool mayHaveArg = needsArg || name == "late-verdict";
  if (needsArg && arg.empty()) return false;
  if (!mayHaveArg && !arg.empty()) return false;
  std::uint64_t n = 0;
  if (!arg.empty() && !ParseNumber(arg, n)) return false;
  if (name == "silent")
    faults.silent = true;
  else if (name == "bad-check")
    faults.badCheck = true;
  else if (name == "not-ready")
    faults.notReady = true;
  else if (name == "erase-fail")
    faults.eraseFail = true;
  else if (name == "late-verdict") {
    faults.lateVerdict = true;
    if (!arg.empty()) faults.lateVerdictNs = static_cast<std::int64_t>(n) * 1'000'000;  // ms
  } else if (name == "garbage")
    faults.garbage = true;
  else if (name == "refuse-byte")
    faults.refuseByte = static_cast<std::uint32_t>(n);
  else if (name == "stop-after")
    faults.stopAfter = n;
  else if (name == "reply-delay")
    faults.replyDelayNs = static_cast<std::int64_t>(n) * 1'000'000;  // ms
  else
    return false;
  return true;
}

}  // namespace vantorelle::sim

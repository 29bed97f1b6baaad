/*
 * Turns the text of one emulator option into changes to a settings struct the caller owns.
 * ApplyFault splits the option at '=', checks the value against a table of limits and only then
 * sets a field, so a refused option leaves the faults as they were. ApplyFirmwareChoice looks the
 * whole text up in a table instead. Calls accumulate, and where two set the same field the last
 * one wins.
 */
#include "sim/fault_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vantorelle::sim {
namespace {

constexpr std::uint64_t kMaxMs = 3'600'000;      // an hour: longer is no fault but a dead board
constexpr std::uint64_t kMaxCount = 0xFFFFFFFF;  // bytes of a stream

// A number from 0 to max, decimal or with 0x; no sign, nothing after it.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& out) {
  // The first character must be a digit because strtoull itself skips leading blanks and takes a
  // sign: "-1" would come back as a huge positive number.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  char* end = nullptr;
  const std::string s(text);
  // strtoull sets errno on overflow but never clears it, so an old error would make a good number
  // fail.
  errno = 0;
  out = std::strtoull(s.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0' && out <= max;
}

}  // namespace

bool ApplyFault(std::string_view option, BoardFaults& faults) {
  const auto eq = option.find('=');
  const std::string_view name = option.substr(0, eq);
  // "flood" and "flood=" both give an empty value and are treated alike from here on.
  const std::string_view arg = eq == std::string_view::npos ? "" : option.substr(eq + 1);
  if (name == "silent-after") {
    if (arg.empty()) return false;
    faults.silentAfter = std::string(arg);
    return true;
  }
  struct Numbered {
    std::string_view name;
    std::uint64_t max;
    bool optional;
  };
  static constexpr Numbered kNumbered[] = {
      {"refuse-byte", BoardEmulator::FlashSize - 1, false},
      {"stop-after", kMaxCount, false},
      {"flood", kMaxCount, false},
      {"reply-delay", kMaxMs, false},
      {"late-verdict", kMaxMs, true},
  };
  std::uint64_t n = 0;
  bool numbered = false;
  for (const Numbered& row : kNumbered) {
    if (row.name != name) continue;
    // An empty value passes only for an optional row and leaves n at 0; "reply-delay=3600001"
    // fails on its limit.
    if (arg.empty() ? !row.optional : !ParseNumber(arg, row.max, n)) return false;
    numbered = true;
  }
  // Faults outside the table take no value, so "silent=1" is refused.
  if (!numbered && !arg.empty()) return false;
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
    // "late-verdict=250" stores 250,000,000 ns; without a value the delay already in faults stays.
    if (!arg.empty()) faults.lateVerdictNs = static_cast<std::int64_t>(n) * 1'000'000;  // ms
  } else if (name == "garbage")
    faults.garbage = true;
  else if (name == "refuse-byte")
    faults.refuseByte = static_cast<std::uint32_t>(n);
  else if (name == "stop-after")
    faults.stopAfter = n;
  else if (name == "flood")
    faults.floodAfter = n;
  else if (name == "reply-delay")
    faults.replyDelayNs = static_cast<std::int64_t>(n) * 1'000'000;  // ms
  else
    return false;
  return true;
}

bool ApplyFirmwareChoice(std::string_view option, FirmwareChoices& firmware) {
  struct Choice {
    std::string_view option;
    bool FirmwareChoices::*field;
    bool value;
  };
  // The flag's sense differs by row: "alone" is true for erase but false for lock.
  static constexpr Choice kChoices[] = {
      {"unknown=answer", &FirmwareChoices::unknownSilent, false},
      {"unknown=silent", &FirmwareChoices::unknownSilent, true},
      {"erase=reply", &FirmwareChoices::eraseVerdictAlone, false},
      {"erase=alone", &FirmwareChoices::eraseVerdictAlone, true},
      {"lock=alone", &FirmwareChoices::lockAfterReply, false},
      {"lock=reply", &FirmwareChoices::lockAfterReply, true},
      {"escape=lapse", &FirmwareChoices::escapeNeverLapses, false},
      {"escape=never", &FirmwareChoices::escapeNeverLapses, true},
      {"rest=ignore", &FirmwareChoices::restCollects, false},
      {"rest=collect", &FirmwareChoices::restCollects, true},
  };
  if (option == "strict") {
    // Replaces the whole struct, earlier choices included; a later "erase=reply" still turns that
    // one flag back.
    firmware = {.unknownSilent = true,
                .eraseVerdictAlone = true,
                .lockAfterReply = true,
                .escapeNeverLapses = true,
                .restCollects = true};
    return true;
  }
  for (const Choice& c : kChoices) {
    if (c.option != option) continue;
    firmware.*c.field = c.value;
    return true;
  }
  return false;
}

}  // namespace vantorelle::sim

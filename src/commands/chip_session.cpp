/*
 * Ties one programmer state to the board link, chip commands and image files that work on it, and
 * loads files into a throwaway programmer when no session should change.
 */
#include "commands/chip_session.h"

#include <algorithm>

#include "commands/settings_lifecycle.h"

namespace vantorelle::commands {

// Members initialise in declaration order, so programmer_ must stay declared before chip and
// files, which are built on it.
ChipSession::ChipSession(core::Host& host, core::Clock& clock, link::PortLine line)
    : programmer_(host, clock),
      link(clock, host, line),
      chip(programmer_, link),
      files(programmer_) {}

std::optional<std::string> ChipSession::ApplySettings(const settings::SettingsStore* store) {
  return LoadSettings(programmer_, store);
}

bool ChipSession::Patch(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  auto& s = programmer_.state;
  // Summed in 64 bits: 2 bytes at 0xFFFFFFFF give 0x100000001 and are refused, not wrapped to 1.
  if (std::uint64_t{address} + bytes.size() > s.bufferSize) return false;
  std::copy(bytes.begin(), bytes.end(), programmer_.buffer.begin() + address);
  // Never shrinks: 4 bytes at 0x10 raise a length of 0 to 0x14 but leave 0x100 alone.
  s.dataLength = std::max<std::uint32_t>(s.dataLength, address + bytes.size());
  return true;
}

void ChipSession::RenameInDetail(const std::string& from, const std::string& to) {
  auto& detail = programmer_.outcome.detail;
  if (from != to && detail.starts_with(from)) detail.replace(0, from.size(), to);
}

ImageLoad LoadForChip(const std::string& path, files::InputFormat format,
                      const core::ChipRow& chip) {
  core::NullHost host;
  core::VirtualClock clock;  // a failed load's adapter pause costs no time
  core::Programmer p(host, clock);
  // Comes before the load, which reads the family code and data EEPROM start from the state.
  p.ChooseChip(chip);
  ImageFiles images(p);
  images.LoadFile(path, format);
  return {p.outcome, p.state.dataLength, images.imageEnd()};
}

}  // namespace vantorelle::commands

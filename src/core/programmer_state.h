#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorelle::core {

inline constexpr std::string_view ApplicationTitle = "Vantorelle for WIN9x";
// The program's name on a desktop: its desktop file, its icon and its window class.
inline constexpr std::string_view ApplicationName = "vantorelle";
// Two blanks before the dash, one after it: file and chip names are appended to this.
inline constexpr std::string_view CaptionPrefix = "Vantorelle (ver 0.5a)  - ";

inline constexpr std::size_t ChipBufferSize = 131072;
using ChipBuffer = std::array<std::uint8_t, ChipBufferSize>;

// 0 = 16-bit addition; any other value = CRC-32.
using ChecksumKind = std::int32_t;

// Family codes: 39 = MCS-51 flash (every catalogue entry), 14 = AVR layout; 10 and 11 only
// come from stored settings and show the MCS-51 lock panel like 39.
inline constexpr std::uint32_t FamilyMcs51 = 39;
inline constexpr std::uint32_t FamilyAvr = 14;

struct ProgrammerState {
  std::int32_t deviceTag = 0;
  // The chosen chip's name, as the Device field shows it and the settings store it (a stored
  // name may disagree with the stored tag).
  std::string deviceName;
  std::uint32_t familyCode = 0;
  std::uint32_t bufferSize = 0;
  std::uint32_t dataLength = 0;
  std::string deviceCommand;
  std::string sizeCommand;
  std::int32_t lockMode = 0;
  // Whether the chosen chip has lock mode 3 (the 20-pin chips have no lock bit 3).
  bool lockMode3Offered = true;
  std::int32_t portNumber = 1;
  // The firmware version the board reported at the last handshake ("0x" and six characters).
  std::string boardVersion;
  ChecksumKind checksumKind = 0;
  bool cancelRequested = false;
  bool serialMode = false;
  std::int32_t eprTarvin = 0;
  std::int32_t eprFastPro = 0;
  std::int32_t eprSkip0xFF = 0;
  std::int32_t eprSequ = 0;

  // Signature state: the third byte of the last signature read and the boot-block bytes,
  // which no exchange fills.
  std::uint8_t signatureThirdByte = 0;
  // The first two bytes of the last signature read (manufacturer and device code).
  std::uint8_t signatureManufacturer = 0;
  std::uint8_t signatureDevice = 0;
  std::uint8_t bootLockBottom = 0;
  std::uint8_t bootLockTop = 0;

  // The data-EEPROM region of the buffer; nothing sets it, so it stays empty.
  std::uint32_t dataEepromStart = 0;
  std::uint32_t dataEepromSize = 0;

  std::uint8_t avrFuseByte = 0;

  // Set when an exchange that changes the chip went out (erase, programming, lock bits); a
  // caller that wants to know whether a command wrote anything clears it first.
  bool chipChanged = false;
  // One past the highest address a programming stream may have written since chipChanged was
  // cleared: every byte sent, acknowledged or not. A serial field at or past it holds nothing
  // of this run.
  std::uint32_t writtenEnd = 0;
  // The last programming stream went out whole, every byte acknowledged; and the verify after
  // it compared every byte alike. What a stop leaves of the chip follows from them.
  bool programmedWhole = false;
  bool verifiedWhole = false;

  // True while a chip operation talks to the board: the window refuses every command but
  // Cancel meanwhile.
  bool operationRunning = false;
};

}  // namespace vantorelle::core

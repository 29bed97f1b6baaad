#pragma once

#include <cstdint>
#include <string_view>

// The bytes both ends of the board's serial protocol agree on: the programmer's chip commands
// send and expect them, the board emulator answers with them.
namespace vantorelle::link {

// The firmware check string: six ASCII digits that a board with intact firmware reports as its
// reply to the second "Vers\n" of the handshake.
inline constexpr std::string_view FirmwareCheckString = "517390";

inline constexpr std::uint8_t AckByte = 'c';      // the acknowledgement of a byte in a stream
inline constexpr std::uint8_t BoardReady = 'a';   // ready, and a command's success
inline constexpr std::uint8_t BoardFailed = 'f';  // an erase or a lock write that failed
inline constexpr std::uint8_t ByteRefused = 'r';  // a data byte the chip did not take
// Ends the data of a programming stream when followed by 0x00; a data byte 0xA5 goes doubled.
inline constexpr std::uint8_t EscapeByte = 0xA5;
// A board that holds the first 0xA5 of a pair and hears nothing more for this long ends the
// programming stream by itself, writing nothing: a run cut off between the two bytes of a pair
// cannot make the next program's end-of-data marker write a byte.
inline constexpr std::int32_t EscapeLapseMs = 500;

}  // namespace vantorelle::link

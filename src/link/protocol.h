#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The bytes both ends of the board's serial protocol agree on: the programmer's chip commands
// send and expect them, the board emulator answers with them.
namespace vantorelle::link {

// The words of the board's commands. On the wire each goes out followed by a line feed; a line
// feed alone asks for the board's status.
namespace word {
inline constexpr std::string_view Version = "Vers";      // the version text, then the check string
inline constexpr std::string_view Signature = "Rsig";    // six hex digits
inline constexpr std::string_view Read = "Read0000";     // streams the memory from address 0
inline constexpr std::string_view Program = "Prog0000";  // takes the data from address 0
inline constexpr std::string_view Erase = "Erase";       // 'w' at once, then the verdict
inline constexpr std::string_view Lock = "Lock";         // followed by the lock mode 1..3
inline constexpr std::string_view Supply12V = "U12V";    // the 12 V programming supply
inline constexpr std::string_view Size = "SIZE";         // followed by the last address in hex
// The chip types; which chip sends which is the device catalogue's.
inline constexpr std::string_view Device51 = "D51";
inline constexpr std::string_view Device53 = "D53";
inline constexpr std::string_view Device1051 = "D1051";
}  // namespace word

inline constexpr std::uint8_t LineFeed = '\n';

// A command as it goes on the wire: its word and the line feed.
inline std::string CommandLine(std::string_view commandWord) {
  return std::string(commandWord) + static_cast<char>(LineFeed);
}

// The firmware check string: six ASCII digits that a board with intact firmware reports as its
// reply to the second "Vers\n" of the handshake.
inline constexpr std::string_view FirmwareCheckString = "517390";

inline constexpr std::uint8_t AckByte = 'c';       // the acknowledgement of a byte in a stream
inline constexpr std::uint8_t BoardReady = 'a';    // ready, and a command's success
inline constexpr std::uint8_t BoardFailed = 'f';   // an erase or a lock write that failed
inline constexpr std::uint8_t ByteRefused = 'r';   // a data byte the chip did not take
inline constexpr std::uint8_t EraseWorking = 'w';  // the reply to "Erase": the erase is under way
inline constexpr std::uint8_t UnknownCommand =
    '?';  // the reply to a command the board does not know
// Ends the data of a programming stream when followed by 0x00; a data byte 0xA5 goes doubled.
inline constexpr std::uint8_t EscapeByte = 0xA5;
// A board that holds the first 0xA5 of a pair and hears nothing more for this long ends the
// programming stream by itself, writing nothing: a run cut off between the two bytes of a pair
// cannot make the next program's end-of-data marker write a byte.
inline constexpr std::int32_t EscapeLapseMs = 500;

}  // namespace vantorelle::link

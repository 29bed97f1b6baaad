/*
 * Turns a core::Status into the sentence the user reads, in two steps: a table lookup for the
 * messages that carry no details, then a switch that builds the others from the status's value,
 * name or pair of bytes. An operation's caption takes the same path once core::CaptionOf has made
 * a status of it, so captions and status messages share one set of words. Nothing is kept between
 * calls.
 */
#include "words/status_text.h"

#include <utility>

#include "core/format.h"

namespace vantorelle::words {

using core::Format;
using core::Said;

namespace {

// The messages that name nothing, word for word.
constexpr std::pair<Said, const char*> kFixedTexts[] = {
    {Said::SelectDevice, "Please select a Device Type"},
    {Said::NothingToProgram, "Please load some information to program"},
    {Said::NothingToCompare, "Please load some information to compare against"},
    {Said::CannotCheck, "Cannot check this Device"},
    {Said::CannotErase, "Cannot Erase this Device"},
    {Said::ReadingChip, "Reading Chip"},
    {Said::VerifyingChip, "Verifying chip"},
    {Said::ProgrammingChip, "programming chip"},
    {Said::CheckingBlank, "Check Blank chip"},
    {Said::ErasingChip, "erasing chip"},
    {Said::LeftInStream, "The board was left inside a programming stream: ending it"},
    {Said::ChecksumErrorKorvo, " checksum error Korvo"},
    {Said::CannotCommunicate, " Can not Communicate Vantorelle board"},
    {Said::Communicating, "Communicate Vantorelle OK"},
    {Said::HardwareError, "Hardware Error :  Check Power && connection"},
    {Said::Interrupted, "program interrupted!"},
    {Said::Cancelled, "Process Cancelled"},
    {Said::ChipRead, "Chip read OK"},
    {Said::Verified, "Device Verify OK"},
    {Said::Programmed, "Device Programed OK"},
    {Said::ProgrammedAndLocked, "Device Program DATA and LockBit OK"},
    {Said::NotBlank, "Device not Blank"},
    {Said::Blank, "Device Blank OK"},
    {Said::Erased, "Device Erase OK"},
    {Said::EraseFailed, "Device Erase Fail"},
    {Said::LockBitsWritten, "Device LockBit OK"},
    {Said::LockBitsFailed, "Device LockBit Fail"},
    {Said::HexLoaded, "Hex File loaded OK"},
    {Said::SRecordLoaded, "S Record File loaded OK"},
    {Said::EepLoaded, "EEPROM (Hex) File loaded OK"},
    {Said::BinaryLoaded, "Binary File loaded OK"},
    {Said::HexReadError, "Error reading Hexfile"},
    {Said::EepReadError, "Error reading Hexfile (EEP)"},
    {Said::HexChecksumError, "Checksum Error reading Hexfile"},
    {Said::EepChecksumError, "Checksum Error reading Hexfile (EEP)"},
    {Said::SRecordReadError, "Error reading S Record file"},
    {Said::FileOpenError, "Error opening file"},
    {Said::FileReadError, "Error reading file"},
    {Said::FileWriteError, "Error writing file"},
    {Said::WriteIncomplete, "Error writing file: the file may be incomplete"},
    {Said::DiskFullOldKept, "Error writing file: the disk may be full; the old file is kept"},
    {Said::DiskFull, "Error writing file: the disk may be full"},
};

// A null result means that the kind has no row in the table, which is how StatusText learns that
// it must build the text. Of two rows for one kind, the first would win.
const char* FixedText(Said said) {
  for (const auto& [s, text] : kFixedTexts) {
    if (s == said) return text;
  }
  return nullptr;
}

}  // namespace

std::string StatusText(const core::Status& s) {
  // The table is asked first, so a case below for a kind that has a row would not be reached.
  if (const char* text = FixedText(s.said)) return text;
  // One number serves as an address, an upper limit or an answered byte, depending on the kind.
  // The cast matches what %X expects.
  const auto address = static_cast<unsigned>(s.value);
  switch (s.said) {
    // The value is printed as the end of the range without any adjustment, so it has to be the
    // last offset and not the size: 0x1FFFF for a buffer of 128 KB.
    case Said::MoveRefused:
      return Format("Move refused: the block must lie inside the buffer (0x0 to 0x%X)", address);
    case Said::CannotOpenPort:
      return "Can not Open port " + s.name;
    case Said::StreamStopped:
      return Format("No answer from the board at address 0x%06X: operation stopped", address);
    case Said::Surplus:
      return Format("The board sent more than was asked at address 0x%06X: operation stopped",
                    address);
    case Said::NoAnswerTo:
      return "No answer from the board to " + s.name;
    case Said::OutOfTurn:
      return "The board answered out of turn before " + s.name + ": operation stopped";
    case Said::CancelledBeforeWriting:
      return "Process Cancelled: nothing was " + s.name;
    case Said::Difference:
      return DifferenceText(address, s.chipByte, s.bufferByte);
    case Said::EraseAnswered:
      return Format("Device Erase Fail: the board answered 0x%02X", address);
    // Printed from the full value and not from the narrowed address: with a 32-bit unsigned,
    // 0x100000010 would otherwise read as 0x10.
    case Said::DataBeyondBuffer:
      return Format("Data at 0x%llX lies beyond the 128 KB buffer",
                    static_cast<unsigned long long>(s.value));
    // A kind with neither a row nor a case also ends here and shows its name, so a new kind needs
    // its text added above.
    default:
      return s.name;  // Said::Text
  }
}

std::string Caption(core::ChipWork work) {
  return StatusText(core::CaptionOf(work));
}

std::string DifferenceText(std::uint32_t address, std::uint8_t chipByte, std::uint8_t bufferByte) {
  return Format(" Error at 0x%06X  Chip = 0x%02X  buffer = 0x%02X", address, chipByte, bufferByte);
}

}  // namespace vantorelle::words

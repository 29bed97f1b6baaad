/*
 * Turns an outcome into a sentence telling the user what to check or do next. The cause picks a
 * text from a fixed table, and the marks in it are then replaced by the port and the outcome's
 * detail. A cause without an entry gives an empty string, so a caller can tell that there is no
 * advice.
 */
#include "words/advice.h"

namespace vantorelle::words {

using core::Cause;
using core::Outcome;
namespace {

struct Entry {
  Cause cause;
  const char* text;  // %p: the port, %d: the outcome's detail
};

// The search stops at the first match, so a second entry for the same cause would never be used.
constexpr Entry kAdvice[] = {
    {Cause::NoBoardAnswer,
     "no answer from the board on %p: it may be the wrong port, or the board has no power, or "
     "no cable"},
    {Cause::FirmwareCheck,
     "the board on %p answered, but not with its firmware check string: is it a Vantorelle "
     "board, and nothing else on that port?"},
    {Cause::BoardNotReady, "the board on %p did not report ready for the chip"},
    {Cause::StreamStopped,
     "the board on %p stopped answering: check its power and the cable, then try again"},
    {Cause::NoVerdict,
     "no erase verdict came from the board on %p: the chip may not be erased (check with blank)"},
    {Cause::NoAnswer,
     "the board on %p stopped answering: check its power and the cable, then try again"},
    {Cause::Surplus,
     "the board on %p sent more bytes than were asked: check the cable and that nothing else "
     "uses the port, then try again"},
    {Cause::OutOfStep,
     "the board on %p sent bytes out of turn: check the cable and that nothing else uses the "
     "port, then try again"},
    {Cause::Mismatch,
     "the chip differs from the image at %d: a chip locked with mode 2 or 3 cannot be read "
     "back; otherwise erase it and program it again"},
    {Cause::NotBlank, "the chip is not blank at %d: erase it first"},
    {Cause::BoardRefused,
     "the board reported that the chip refused the operation: check that the chip sits in the "
     "socket and is the chosen one, then try again"},
};

// Continues behind the inserted text, so a replacement that contains the mark is not expanded
// again. The mark must not be empty, or the search would always match.
void ReplaceAll(std::string& text, std::string_view mark, std::string_view by) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

}  // namespace

std::string Advice(const Outcome& outcome, std::string_view where) {
  for (const Entry& e : kAdvice) {
    if (e.cause != outcome.cause) continue;
    std::string text = e.text;
    // NotBlank with the detail "0x10" becomes "the chip is not blank at 0x10: erase it first"; a
    // text without one of the marks passes through that step unchanged.
    ReplaceAll(text, "%p", where);
    ReplaceAll(text, "%d", outcome.detail);
    return text;
  }
  return {};
}

}  // namespace vantorelle::words

#pragma once

#include <cstdint>

#include "core/status.h"

namespace vantorelle::core {

// The chip operations that show a progress display, each in a colour of its own in the window.
enum class ChipWork : std::int32_t { Read, Verify, Program, BlankCheck, Erase };

// The progress display's caption of an operation, which the status line shows as it starts.
constexpr Said CaptionOf(ChipWork work) {
  switch (work) {
    case ChipWork::Read:
      return Said::ReadingChip;
    case ChipWork::Verify:
      return Said::VerifyingChip;
    case ChipWork::Program:
      return Said::ProgrammingChip;
    case ChipWork::BlankCheck:
      return Said::CheckingBlank;
    case ChipWork::Erase:
      return Said::ErasingChip;
  }
  return Said::ReadingChip;
}

}  // namespace vantorelle::core

#pragma once

#include <cstdint>
#include <string>

#include "core/programmer_state.h"

namespace vantorelle::ui {

using core::ChipBuffer;
using core::ProgrammerState;

// Layout and cell texts of the two buffer views. Nothing is stored per cell: each text is made
// from the buffer when the cell is painted. Row and column numbers count the header row 0.

inline constexpr int HexGridColumns = 18;
inline constexpr int ProgGridColumns = 10;

bool IsAvrLayout(const ProgrammerState& state);
int HexGridRowCount(const ProgrammerState& state);
int ProgGridRowCount(const ProgrammerState& state);

// The header texts of row 0.
std::string HexGridHeader(const ProgrammerState& state, int column);
std::string ProgGridHeader(int column);

// The text of a data cell (row >= 1); empty where the cell stays empty.
std::string HexGridCellText(const ProgrammerState& state, const ChipBuffer& buffer, int row,
                            int column);
std::string ProgGridCellText(const ProgrammerState& state, const ChipBuffer& buffer, int row,
                             int column);

}  // namespace vantorelle::ui

#pragma once

#include <cstdint>

namespace vantorelle::ui {

// A colour as the window paints it: the progress bar of each operation has its own.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb clBlack{0, 0, 0};
inline constexpr Rgb clRed{255, 0, 0};
inline constexpr Rgb clBlue{0, 0, 255};
inline constexpr Rgb clGreen{0, 128, 0};
inline constexpr Rgb clWhite{255, 255, 255};
inline constexpr Rgb clNavy{0, 0, 128};

}  // namespace vantorelle::ui

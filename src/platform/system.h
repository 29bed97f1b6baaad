#pragma once

namespace vantorelle::platform {

// Whether this build is the Windows one. The few choices outside this folder that follow the
// system's conventions (a font, a frame, a help text, an example port) ask this constant, so
// that both branches are compiled, and checked, on every system.
#ifdef _WIN32
inline constexpr bool OnWindows = true;
#else
inline constexpr bool OnWindows = false;
#endif

}  // namespace vantorelle::platform

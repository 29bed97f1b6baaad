#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorelle::cli {

// What to type here for an option as the users of other programmers type it (avrdude's -P,
// -c and -U), as a second line after the error: a hint, never a guess that runs something.
// value is what followed the option, attached or as the next argument (may be empty).
std::optional<std::string> HabitHint(std::string_view option, std::string_view value);

// The same for a port that names a chip ("-p AT89C2051", as avrdude's -p names the part).
std::optional<std::string> ChipGivenAsPort(std::string_view port);

}  // namespace vantorelle::cli

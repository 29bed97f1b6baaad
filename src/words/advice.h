#pragma once

#include <string>
#include <string_view>

#include "core/outcome.h"

namespace vantorelle::words {

using core::Outcome;

// What a failed operation's cause means and what to do next, as one sentence without a
// capital or a full stop ("no answer from the board on /dev/ttyS0 (Com1): ..."). `where`
// names the port as the user knows it; the outcome's detail fills in an address where the
// cause has one. Empty for a cause that has no advice (success, a file, a stop).
std::string Advice(const Outcome& outcome, std::string_view where);

}  // namespace vantorelle::words

#pragma once

namespace vantorelle::ui {

// Names the application. No display name is set: the toolkit would append it to every window
// title, and each title must be exactly the window's own caption.
void ConfigureApplication();

}  // namespace vantorelle::ui

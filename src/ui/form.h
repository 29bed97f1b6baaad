#pragma once

#include <QRect>
#include <optional>
#include <span>

#include "ui/pictures.h"

class QWidget;

namespace vantorelle::ui {

// The kinds of control the window is made of.
enum class Kind {
  RaisedPanel,  // a frame with a raised bevel
  DoubleBevel,  // a frame with a raised inner and a lowered outer bevel
  SunkenPanel,  // a frame with a lowered bevel
  Popup,        // a pop-up panel: raised, bevel width 2, hidden at creation
  TitleStrip,   // a pop-up panel's blue title bar
  Line,         // a horizontal bevel line
  Pages,        // the page control, tabs at the bottom
  Page,         // one tab of it; the text is the tab's caption
  Group,        // a group box; the text is its title
  Label,        // a label; without a size it takes its text's
  RightLabel,   // a label of fixed size, text right-aligned
  Field,        // a read-only edit that takes no focus
  Edit,         // an edit the user types into (at most 8 characters)
  List,         // a drop-down list; the text holds the items, separated by '|'
  Radio,
  Check,
  ToolButton,  // a flat speed button: a picture, or its text
  Button,
  Gauge,
};

// Settings a row may carry besides its place, text and font.
enum Flag : unsigned {
  Hidden = 1u << 0,
  Disabled = 1u << 1,
  Bold = 1u << 2,
  Silver = 1u << 3,      // fields: a silver background
  MenuColour = 1u << 4,  // fields: the menu colour
  Blue = 1u << 5,        // blue text
  Shrink = 1u << 6,      // a smaller font until the text fits the width
  // Disabled while a chip operation runs: the control would change what the operation uses.
  BusyOff = 1u << 7,
  Fill = 1u << 8,  // fills its parent, whatever the parent's size
  // Narrow read-only fields: no inner margins, a smaller font while the text does not fit.
  FitText = 1u << 9,
};

// One control of the window: kind, name (the objectName), parent's name, place and size
// relative to the parent, text, font height in pixels (0: the window's 11), flags, and for tool
// buttons the hint and picture.
struct ControlSpec {
  Kind kind;
  const char* name;
  const char* parent;
  QRect place;
  const char* text = "";
  int fontPixels = 0;
  unsigned flags = 0;
  const char* hint = nullptr;
  std::optional<Picture> picture = std::nullopt;
  const char* style = nullptr;  // further style sheet settings
};

// Every control of the window's client area, parents before their children.
std::span<const ControlSpec> FormControls();

// Creates the controls of the table under client (the row with parent "client"), each found
// later by its name. Returns the first row whose parent does not exist yet, or nothing.
std::optional<const char*> BuildForm(QWidget* client);

// The font of the window's text: the layout's places and sizes assume this height.
inline constexpr int WindowFontPixels = 11;

}  // namespace vantorelle::ui

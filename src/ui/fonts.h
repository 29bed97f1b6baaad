#pragma once

#include <QFont>
#include <QStringList>

namespace vantorelle::ui {

// The first of the candidate faces that is installed and drawn as itself (with a fixed pitch,
// when asked), then the usual faces of the systems the program runs on, or else the
// fallback's face: a font is never named after a face the system does not have, since a
// missing face may leave a control's text undrawn rather than fall back.
QString FirstInstalledFamily(const QStringList& candidates, const QFont& fallback,
                             bool fixedPitch = false);

// A bold font that is drawn bold: a face whose bold style does not reach a size (some faces
// carry bold glyphs for small sizes only, and draw the regular ones above them) gives way to
// the first usual face that draws bold there. Other fonts are returned as they are.
QFont DrawnBold(const QFont& font);

}  // namespace vantorelle::ui

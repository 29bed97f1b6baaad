#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace vantorelle::ui {
namespace {

// The face really drawn for a face asked for: a listed name may be a substitute (Windows' "MS
// Shell Dlg") that stands for a face the system does not have.
bool DrawnAsAsked(const QString& face, bool fixedPitch) {
  QFont font(face);
  const QFontInfo info(font);
  return info.family().compare(face, Qt::CaseInsensitive) == 0 &&
         (!fixedPitch || info.fixedPitch());
}

}  // namespace

QString FirstInstalledFamily(const QStringList& candidates, const QFont& fallback,
                             bool fixedPitch) {
  const QStringList installed = QFontDatabase::families();
  // The faces asked for, then faces that most systems have, then the system's own choice.
  QStringList faces = candidates;
  faces << (fixedPitch ? QStringList{"Consolas", "DejaVu Sans Mono", "Liberation Mono"}
                       : QStringList{"Segoe UI", "Arial", "DejaVu Sans", "Liberation Sans"});
  for (const QString& face : faces) {
    if (installed.contains(face, Qt::CaseInsensitive) && DrawnAsAsked(face, fixedPitch))
      return face;
  }
  return fallback.family();
}

}  // namespace vantorelle::ui

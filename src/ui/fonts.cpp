#include "ui/fonts.h"

#include <QFontDatabase>

namespace vantorelle::ui {

QString FirstInstalledFamily(const QStringList& candidates, const QFont& fallback,
                             bool fixedPitch) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& face : candidates) {
    if (installed.contains(face, Qt::CaseInsensitive) &&
        (!fixedPitch || QFontDatabase::isFixedPitch(face)))
      return face;
  }
  return fallback.family();
}

}  // namespace vantorelle::ui

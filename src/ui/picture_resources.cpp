/*
 * Maps each picture to its resource name and loads the shipped PNG from it, as a pixmap or wrapped
 * in an icon.
 */
#include "ui/pictures.h"

namespace vantorelle::ui {

const char* PictureName(Picture picture) {
  switch (picture) {
    case Picture::Open:
      return "open";
    case Picture::Save:
      return "save";
    case Picture::Clear:
      return "clear";
    case Picture::Read:
      return "read";
    case Picture::Verify:
      return "verify";
    case Picture::Blank:
      return "blank";
    case Picture::Id:
      return "id";
    case Picture::Program:
      return "program";
    case Picture::Erase:
      return "erase";
    case Picture::Lock:
      return "lock";
    case Picture::Emblem:
      return "emblem";
  }
  // Reached only by a value outside the enumeration, as each listed picture returns above.
  return "";
}

QPixmap PicturePixmap(Picture picture) {
  // Picture::Read gives ":/pictures/read.png", so a changed name needs a resource of the same
  // name.
  return QPixmap(QString(":/pictures/%1.png").arg(PictureName(picture)));
}

QIcon ToolIcon(Picture picture) {
  return QIcon(PicturePixmap(picture));
}

QPixmap BannerPixmap() {
  return QPixmap(":/pictures/banner.png");
}

}  // namespace vantorelle::ui

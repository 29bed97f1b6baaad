// vantorelle-draw-pictures DIR: draws the tool bar and About pictures into DIR as PNG files,
// which the build ships as Qt resources.
#include <QGuiApplication>
#include <cstdio>

#include "ui/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantorelle-draw-pictures DIR\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  using namespace vantorelle::ui;
  for (Picture picture : AllPictures) {
    const int size = picture == Picture::Emblem ? 40 : 20;
    if (!DrawPicture(picture, size).save(dir + "/" + PictureName(picture) + ".png")) return 1;
  }
  return DrawBanner(273, 60).save(dir + "/banner.png") ? 0 : 1;
}

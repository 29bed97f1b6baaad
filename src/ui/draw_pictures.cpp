// vantorelle-draw-pictures DIR: draws the tool bar and About pictures into DIR as PNG files,
// which the build ships as Qt resources, and the program's icon as the Windows icon file
// vantorelle.ico (16, 32 and 48 pixels).
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <iterator>

#include "ui/pictures.h"

namespace {

void AppendLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One icon image as Windows keeps it: a bitmap header, the 32-bit colours from the bottom row
// up, and the transparency mask (all zero: the alpha channel decides).
QByteArray IconImage(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const int size = image.width();
  QByteArray out;
  AppendLe(out, 40, 4);
  AppendLe(out, static_cast<quint32>(size), 4);
  AppendLe(out, static_cast<quint32>(size * 2), 4);  // colours and mask
  AppendLe(out, 1, 2);
  AppendLe(out, 32, 2);
  for (int i = 0; i < 6; ++i) AppendLe(out, 0, 4);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) AppendLe(out, image.pixel(x, y), 4);  // B, G, R, A
  }
  const int maskRow = ((size + 31) / 32) * 4;
  out.append(QByteArray(maskRow * size, '\0'));
  return out;
}

bool WriteIcon(const QString& path) {
  using vantorelle::ui::DrawPicture;
  using vantorelle::ui::Picture;
  const int sizes[] = {16, 32, 48};
  QByteArray header, images;
  AppendLe(header, 0, 2);
  AppendLe(header, 1, 2);
  AppendLe(header, std::size(sizes), 2);
  const quint32 first = 6 + 16 * std::size(sizes);
  for (int size : sizes) {
    const QByteArray image = IconImage(DrawPicture(Picture::Emblem, size));
    header.append(static_cast<char>(size));
    header.append(static_cast<char>(size));
    AppendLe(header, 0, 2);  // no palette, reserved
    AppendLe(header, 1, 2);
    AppendLe(header, 32, 2);
    AppendLe(header, static_cast<quint32>(image.size()), 4);
    AppendLe(header, first + static_cast<quint32>(images.size()), 4);
    images.append(image);
  }
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(header + images) == header.size() + images.size();
}

}  // namespace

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
  if (!WriteIcon(dir + "/vantorelle.ico")) return 1;
  return DrawBanner(273, 60).save(dir + "/banner.png") ? 0 : 1;
}

#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace vantorelle::ui {

// The small pictures of the tool bar and the About box. They are drawn as vector shapes at
// build time (vantorelle-draw-pictures) and shipped as Qt resources under ":/pictures/".
enum class Picture { Open, Save, Clear, Read, Verify, Blank, Id, Program, Erase, Lock, Emblem };
inline constexpr Picture AllPictures[] = {
    Picture::Open, Picture::Save,    Picture::Clear, Picture::Read, Picture::Verify, Picture::Blank,
    Picture::Id,   Picture::Program, Picture::Erase, Picture::Lock, Picture::Emblem};
const char* PictureName(Picture picture);

// Drawing, used by the build-time tool.
QImage DrawPicture(Picture picture, int size);
QImage DrawBanner(int width, int height);

// The shipped pictures, from the resources.
QIcon ToolIcon(Picture picture);
QPixmap PicturePixmap(Picture picture);
QPixmap BannerPixmap();

}  // namespace vantorelle::ui

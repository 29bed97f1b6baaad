#pragma once

#include <QIcon>
#include <QPixmap>

namespace vantorelle::ui {

// The small pictures of the tool bar and the About box, drawn as vector shapes.
enum class Picture { Open, Save, Clear, Read, Verify, Blank, Id, Program, Erase, Lock, Emblem };
QPixmap DrawPicture(Picture picture, int size);
QIcon ToolIcon(Picture picture);
QPixmap Banner(int width, int height);

}  // namespace vantorelle::ui

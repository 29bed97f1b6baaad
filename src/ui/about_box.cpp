/*
 * Builds the About dialog entirely in its constructor, with every child at a fixed pixel position
 * and no layout. The text is put together at run time, because the system's name and the place of
 * the manual depend on the kernel Qt reports. The dialog is the parent of each widget and deletes
 * it with itself.
 */
#include "ui/about_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>

#include "ui/pictures.h"

namespace vantorelle::ui {
namespace {

// The system the program runs on, as its users call it: "Windows", "Linux".
QString SystemName() {
  // The kernel is asked first because on Linux productType() names the distribution; it serves
  // only for other systems.
  const QString kernel = QSysInfo::kernelType();
  if (kernel == "winnt") return "Windows";
  if (kernel == "linux") return "Linux";
  return QSysInfo::productType();
}

// Where the program's manual is on this system.
QString ManualPlace() {
  return QSysInfo::kernelType() == "winnt" ? "README.txt" : "man vantorelle";
}

}  // namespace

TMenuAbout::TMenuAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("MenuAbout");
  setWindowTitle("About");
  setFixedSize(340, 406);
  // This call replaces all the window's flags, so Qt::Dialog has to be named again for the box to
  // stay a window of its own.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  move(343, 164);  // its designed place on the screen
  auto* image1 = new QLabel(this);
  image1->setObjectName("Image1");
  image1->setGeometry(8, 16, 41, 41);
  image1->setPixmap(PicturePixmap(Picture::Emblem));
  auto* image2 = new QLabel(this);
  image2->setObjectName("Image2");
  image2->setGeometry(56, 5, 273, 60);
  image2->setPixmap(BannerPixmap());
  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName("Memo1");
  memo->setGeometry(2, 70, 335, 297);
  memo->setReadOnly(true);
  memo->setFocusPolicy(Qt::NoFocus);
  // With neither wrapping nor a horizontal scroll bar, a line wider than the box is cut off, so
  // the text below is broken by hand into short lines.
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setStyleSheet("background: #d4d0c8;");
  const QString system = SystemName();
  memo->setPlainText(" Vantorelle, the " + system +
                     " program of the programmer.\n"
                     " Written by the Vantorelle developers.\n"
                     "\n"
                     " Hints, error reports and improvements are\n"
                     " welcome, and every board of the programmer\n"
                     " family is described on the pages below.\n"
                     "\n"
                     " The manual: " +
                     ManualPlace() +
                     "\n"
                     " What a message means: troubleshooting.md\n"
                     "\n"
                     " Vantorelle 0.5 runs on " +
                     system +
                     " with Qt 6.\n"
                     " Copyright the Vantorelle developers.\n"
                     " Free software under the GNU GPL, version 3\n"
                     " or later; it comes with NO WARRANTY.\n");
  // Created after the memo because it lies on top of it: it covers y 322 to 346, the memo 70 to
  // 367, and later siblings are stacked above earlier ones.
  auto* version = new QLineEdit(this);
  version->setObjectName("Edit1");
  version->setGeometry(104, 322, 121, 24);
  version->setReadOnly(true);
  version->setFocusPolicy(Qt::NoFocus);
  version->setText("  Version 0.5");
  version->setStyleSheet("background: #e0e0e0; color: blue; font-weight: bold; font-size: 13px;");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("Button1");
  ok->setGeometry(128, 376, 75, 25);
  ok->setDefault(true);
  ok->setAutoDefault(true);
  // The memo and the version line refuse the focus, so it stays on this button and Enter or the
  // space bar closes the box.
  ok->setFocus();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vantorelle::ui

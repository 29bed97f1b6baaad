#include "ui/form.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

#include "platform/system.h"
#include "ui/gauge.h"
#include "ui/text_fit.h"

namespace vantorelle::ui {
namespace {

using enum Kind;

// The window's controls as the layout places them. Places are relative to the parent.
constexpr auto kSpeed = Kind::ToolButton;
const ControlSpec kForm[] = {
    // The tool bar and the status line; their width follows the window.
    {RaisedPanel, "pICON", "client", {0, 0, 590, 31}},
    {kSpeed, "SpeedButton1", "pICON", {8, 3, 25, 25}, "", 0, 0, "Open File", Picture::Open},
    {kSpeed, "SpeedButton2", "pICON", {38, 3, 25, 25}, "", 0, 0, "Save File", Picture::Save},
    {kSpeed, "sbClear", "pICON", {80, 3, 25, 25}, "", 0, 0, "Clear Buffer", Picture::Clear},
    {kSpeed, "sbRead", "pICON", {105, 3, 25, 25}, "", 0, 0, "Read Chip", Picture::Read},
    {kSpeed, "sbVerify", "pICON", {130, 3, 25, 25}, "", 0, 0, "Verify", Picture::Verify},
    {kSpeed, "sbBlank", "pICON", {155, 3, 25, 25}, "", 0, 0, "Blank Test", Picture::Blank},
    {kSpeed, "sbGetID", "pICON", {180, 3, 25, 25}, "", 0, 0, "Electronic ID", Picture::Id},
    {kSpeed, "sbRdLB", "pICON", {205, 3, 25, 25}, "LB", 12, 0, "Read LockBit"},
    {kSpeed, "SpeedButton3", "pICON", {235, 3, 49, 25}, "A->B", 12, Bold, "Swap DIP SW"},
    {kSpeed, "sbProg", "pICON", {332, 3, 25, 25}, "", 0, 0, "Program Chip", Picture::Program},
    {kSpeed, "sbErase", "pICON", {388, 3, 25, 25}, "", 0, 0, "Erase Chip", Picture::Erase},
    {SunkenPanel, "StatusBar", "client", {0, 461, 590, 19}, "", 13, Bold},

    {Pages, "PageControl1", "client", {0, 31, 497, 400}},
    {Page, "page1", "PageControl1", {}, "Device"},
    {Page, "TabSheet4", "PageControl1", {}, "Buffer"},
    {Page, "TabSheet5", "PageControl1", {}, "temp"},
    {Page, "TabSheet2", "PageControl1", {}, "Configs"},

    // The Device tab. This desktop's sans-serif runs wider than the layout's font: the label
    // "Size & Checksum" in the window's 11 pixels, a pixel smaller only where this desktop's
    // face runs too wide to keep it clear of the size field.
    {DoubleBevel, "Panel4", "page1", {0, 8, 285, 121}},
    {Label, "Label12", "Panel4", {6, 36, 89, 0}, "Size & Checksum", 11, Shrink},
    {Label, "edDevice", "Panel4", {97, 4, 154, 26}, ""},
    // The size field's widest text is the " 0xFFFFFFFF" of no chip; a checksum may be any digits.
    {Field, "edBuffer", "Panel4", {97, 34, 72, 24}, "0000", 0, Silver | FitText},
    {Field, "edChecksum", "Panel4", {176, 34, 74, 24}, "0000", 0, Silver | FitText},
    {Label, "Label1", "Panel4", {6, 62, 0, 0}, "Shift & Pattern adr", 0, Hidden},
    {Field, "edShiftAdr", "Panel4", {97, 58, 72, 24}, "A0 --> A12", 0, Silver | Hidden},
    {Field, "edPatternAdr", "Panel4", {176, 58, 74, 24}, "0x002000", 0, Silver | Hidden},

    {Group, "GroupBox2", "page1", {2, 133, 279, 140}, "Programmer Settings", 12},
    // The labels end before their lists, in a smaller font where this desktop's runs wider.
    {Label, "Label21", "GroupBox2", {8, 40, 61, 0}, "Check Type", 12, Shrink},
    {List,
     "cbCheckType",
     "GroupBox2",
     {72, 35, 113, 22},
     "16 Bit Addition|32 Bit CRC| ",
     12,
     Blue | Shrink | BusyOff},
    {Label, "Label2", "GroupBox2", {8, 70, 61, 0}, "Com Port", 12, Shrink},
    {List, "cbPort", "GroupBox2", {72, 64, 113, 22}, "Com1|Com2|Com3|Com4| ", 12, Blue | BusyOff},
    {Button, "Button1", "GroupBox2", {8, 96, 65, 25}, "Version", 0, Hidden},
    {Field, "edVersion", "GroupBox2", {64, 96, 105, 24}, "", 0, Hidden},

    {Group, "pMCS51Setting", "page1", {288, 0, 193, 273}, "MCS-51 Lock Bit"},
    {Radio, "rbLock0", "pMCS51Setting", {32, 32, 160, 17}, "No Lock Bit", 0, BusyOff},
    {Radio,
     "rbLock1",
     "pMCS51Setting",
     {32, 48, 160, 17},
     "Lock Bit 1          (MOVC)",
     0,
     BusyOff},
    {Radio,
     "rbLock12",
     "pMCS51Setting",
     {32, 64, 160, 17},
     "Lock Bit 1+2      (Verify)",
     0,
     BusyOff},
    {Radio, "rbLock123", "pMCS51Setting", {32, 80, 160, 17}, "Lock Bit 1+2+3  (EXEc)", 0, BusyOff},
    {kSpeed,
     "sbLockBit",
     "pMCS51Setting",
     {29, 108, 76, 26},
     "",
     0,
     BusyOff,
     "Lock Bit",
     Picture::Lock},

    {Group, "pAVRsetting", "page1", {288, 0, 193, 273}, "AVR 8-bit RISC   Lock Bit/FuseBit"},
    {Label, "Label86", "pAVRsetting", {8, 16, 0, 0}, "MODE", 12, Bold},
    {Radio, "rbAVRm1", "pAVRsetting", {16, 32, 169, 17}, "1. No program lock features", 0, Shrink},
    {Radio,
     "rbAVRm2",
     "pAVRsetting",
     {16, 48, 305, 17},
     "2. Further programming of the  Flash/EEPROM is disabled "},
    {Radio,
     "rbAVRm3",
     "pAVRsetting",
     {16, 64, 305, 17},
     "3. Same as mode 2, but verify is also disabled."},
    {kSpeed, "sbAVRlockbit", "pAVRsetting", {21, 84, 100, 26}, "", 0, 0, "Lock Bit", Picture::Lock},
    {Line, "Bevel1", "pAVRsetting", {8, 112, 177, 16}},
    {Check, "cbFbit5", "pAVRsetting", {16, 136, 150, 17}, "SPIEN", 0, BusyOff},
    {Check, "cbFbit4", "pAVRsetting", {16, 152, 150, 17}, "BODLEVEL", 0, BusyOff},
    {Check, "cbFbit3", "pAVRsetting", {16, 168, 150, 17}, "BODEN", 0, BusyOff},
    {Check, "cbFbit2", "pAVRsetting", {16, 184, 150, 17}, "CKSEL2 ", 0, BusyOff},
    {Check, "cbFbit1", "pAVRsetting", {16, 200, 150, 17}, "CKSEL1", 0, BusyOff},
    {Check, "cbFbit0", "pAVRsetting", {16, 216, 150, 17}, "CKSEL0", 0, BusyOff},
    {Field, "edEPRFuse", "pAVRsetting", {16, 245, 33, 24}, "", 0, Silver | FitText},
    {Button,
     "bbAVRfuse",
     "pAVRsetting",
     {80, 240, 97, 25},
     "FuseBit",
     12,
     Bold,
     nullptr,
     std::nullopt,
     "color: red;"},

    // The temp tab, and the Configs tab's empty panel, which fills its tab.
    {Check, "CheckBox1", "TabSheet5", {80, 16, 120, 17}, "by pass Y/N", 0, Disabled},
    {Field, "edTemp", "TabSheet5", {8, 48, 400, 24}, "edTemp", 0, Hidden},
    {RaisedPanel, "Panel3", "TabSheet2", {0, 0, 489, 380}, "", 0, Fill},

    // The progress panel.
    {Popup, "pProcess", "client", {70, 160, 386, 121}},
    {TitleStrip, "pProcessCap", "pProcess", {4, 3, 378, 17}, "Process"},
    {SunkenPanel, "pGu", "pProcess", {6, 30, 373, 24}},
    {Gauge, "gProcess", "pGu", {2, 2, 368, 20}, "", 0, Hidden},
    {Button, "btnCancel", "pProcess", {298, 72, 62, 25}, "&Cancel", 15, Bold | Hidden},
    // The timing peaks of the programming loops; nothing on this board reports them.
    {Label, "lbtwpp", "pProcess", {12, 62, 60, 16}, "twp peak"},
    {Label, "Label3", "pProcess", {12, 80, 60, 16}, "twc peak"},
    {Label, "lbLoopPeak", "pProcess", {12, 98, 60, 16}, "loop peak"},
    {SunkenPanel, "pTwpp", "pProcess", {76, 62, 64, 16}},
    {SunkenPanel, "pTwcp", "pProcess", {76, 80, 64, 16}},
    {SunkenPanel, "pLoopp", "pProcess", {76, 98, 64, 16}},

    // Electronic ID.
    {Popup, "pIDcode", "client", {122, 160, 297, 152}},
    {TitleStrip, "Panel2", "pIDcode", {4, 3, 289, 17}, "Electronic ID"},
    {RightLabel, "Label7", "pIDcode", {4, 28, 110, 20}, "Manufacture code"},
    {RightLabel, "Label10", "pIDcode", {4, 52, 110, 20}, "Device code"},
    {RightLabel, "lbLockbit", "pIDcode", {4, 76, 110, 20}, "Lock / Fuse Bit"},
    {RightLabel, "lbBootBlock2", "pIDcode", {4, 100, 110, 20}, "Lock / Fuse Bit"},
    {Field, "edManufacID", "pIDcode", {118, 28, 48, 22}, "0x01", 0, MenuColour},
    {Field, "edDeviceID", "pIDcode", {118, 52, 48, 22}, "0x02", 0, MenuColour},
    {Field, "edLockbit", "pIDcode", {118, 76, 48, 22}, "0x03", 0, MenuColour},
    {Field, "edBootBlockID", "pIDcode", {118, 100, 48, 22}, "", 0, MenuColour},
    {Field, "edManufacName", "pIDcode", {170, 28, 120, 22}, " atmel", 0, MenuColour | Blue},
    {Field, "edDeviceName", "pIDcode", {170, 52, 120, 22}, "", 0, MenuColour | Blue},
    {Field, "edLockMode", "pIDcode", {170, 76, 120, 22}, "", 0, MenuColour | Blue},
    {Field, "edBootBlockID2", "pIDcode", {170, 100, 120, 22}, "", 0, MenuColour | Blue},
    {Button, "btnOK_ID", "pIDcode", {118, 124, 60, 24}, "OK"},

    // Read lock bit.
    {Popup, "pRdLB", "client", {145, 160, 210, 100}},
    {TitleStrip, "Panel8", "pRdLB", {4, 3, 200, 17}, "Read Lock bit chip"},
    {Field,
     "edRdLB",
     "pRdLB",
     {8, 32, 193, 24},
     "",
     0,
     Bold,
     nullptr,
     std::nullopt,
     "background: yellow;"},
    {Button, "btnRdLbOK", "pRdLB", {70, 64, 70, 25}, "OK"},

    // The lock-mode panel, which no command shows; its handlers are wired all the same.
    {Popup, "pdLockBit", "client", {130, 150, 220, 105}},
    {TitleStrip, "Panel5", "pdLockBit", {4, 3, 213, 17}, "Lock bit"},
    {Label, "Label9", "pdLockBit", {8, 30, 0, 0}, "Lock Mode"},
    {List,
     "Mcs51_lockbit",
     "pdLockBit",
     {8, 46, 200, 22},
     " 1              (No lock)| 2 bit 1       (MOVC)| 3 bit 1&2     (Verify)| 4 bit 1&2&3 (EXEc)",
     0,
     BusyOff},
    {Button, "btnLockBit", "pdLockBit", {30, 74, 70, 25}, "Lock", 0, BusyOff},
    {Button, "btnCancelLock_", "pdLockBit", {120, 74, 70, 25}, "Cancel"},

    // Move A to B.
    {Popup, "pMoveAB", "client", {176, 140, 220, 162}},
    {TitleStrip, "Panel13", "pMoveAB", {4, 3, 213, 17}, "Move Data ( A to B address )"},
    {Label, "Label97", "pMoveAB", {10, 30, 0, 0}, "A Address (Hex)"},
    {Label, "Label98", "pMoveAB", {10, 56, 0, 0}, "B Address (Hex)"},
    {Label, "Label96", "pMoveAB", {10, 82, 0, 0}, "Size (Hex)"},
    {Edit, "edAdrs_A", "pMoveAB", {110, 27, 100, 22}, "0", 0, Blue | BusyOff},
    {Edit, "edAdrs_B", "pMoveAB", {110, 53, 100, 22}, "0", 0, Blue | BusyOff},
    {Edit, "edSizeMove", "pMoveAB", {110, 79, 100, 22}, "0", 0, Blue | BusyOff},
    {Button, "btnMoveAB", "pMoveAB", {10, 110, 100, 25}, "Move A to B", 0, BusyOff},
    {Button, "Button15", "pMoveAB", {120, 110, 90, 25}, "Cancel"},
};

// A raised inner bevel inside a lowered outer one: a lowered frame holding a raised one.
QWidget* CreateDoubleBevel(const ControlSpec& c, QWidget* parent) {
  auto* outer = new QFrame(parent);
  outer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  outer->setLineWidth(1);
  auto* inner = new QFrame(outer);
  inner->setObjectName(QString::fromLatin1(c.name) + "Inner");
  inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
  inner->setLineWidth(1);
  inner->setGeometry(1, 1, c.place.width() - 2, c.place.height() - 2);
  inner->lower();
  return outer;
}

QWidget* CreateGroup(const QString& text, QWidget* parent) {
  auto* group = new QGroupBox(text, parent);
  // The caption on the frame line, as the form was laid out for: the Linux desktops' styles
  // draw it above a frame that then starts lower than the controls inside expect.
  if (!platform::OnWindows)
    group->setStyleSheet(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 7px; }"
        " QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 2px; }");
  return group;
}

// A read-only field, or an edit for typing.
QWidget* CreateLineEdit(const ControlSpec& c, const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  if (c.kind == Field) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
  } else {
    // Eight characters for typing; what leaving the field shows ("0x" and up to eight digits)
    // is set as text, which the validator does not cut.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(".{0,8}"), edit));
  }
  return edit;
}

QWidget* CreateToolButton(const ControlSpec& c, const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  // Flat speed buttons: never a focus frame or a Tab stop. The lock buttons of the Device tab
  // are ordinary controls there.
  const bool toolBar = std::string_view(c.parent) == "pICON";
  if (toolBar) button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(QString::fromUtf8(c.hint));
  if (c.picture) {
    button->setIcon(ToolIcon(*c.picture));
    if (toolBar) button->setIconSize(QSize(20, 20));
  } else {
    button->setText(text);
  }
  return button;
}

QWidget* Create(const ControlSpec& c, QWidget* parent) {
  const QString text = QString::fromUtf8(c.text);
  switch (c.kind) {
    case SunkenPanel: {
      // A lowered panel shows a text: the status line, the timing peaks.
      auto* panel = new QLabel(parent);
      panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      panel->setTextFormat(Qt::PlainText);
      return panel;
    }
    case DoubleBevel:
      return CreateDoubleBevel(c, parent);
    case RaisedPanel:
    case Popup: {
      auto* frame = new QFrame(parent);
      frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
      if (c.kind == Popup) {
        frame->setLineWidth(2);
        frame->setAutoFillBackground(true);
        frame->hide();
      }
      return frame;
    }
    case Line: {
      auto* line = new QFrame(parent);
      line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
      return line;
    }
    case TitleStrip: {
      auto* strip = new QLabel(text, parent);
      strip->setAlignment(Qt::AlignCenter);
      strip->setStyleSheet("background: blue; color: white; border: 1px inset gray;");
      return strip;
    }
    case Pages: {
      auto* pages = new QTabWidget(parent);
      pages->setTabPosition(QTabWidget::South);
      return pages;
    }
    case Page: {
      auto* page = new QWidget;
      static_cast<QTabWidget*>(parent)->addTab(page, text);
      return page;
    }
    case Group:
      return CreateGroup(text, parent);
    case Label:
    case RightLabel: {
      auto* label = new QLabel(text, parent);
      if (c.kind == RightLabel) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return label;
    }
    case Field:
    case Edit:
      return CreateLineEdit(c, text, parent);
    case List: {
      auto* list = new QComboBox(parent);
      list->addItems(text.split('|'));
      return list;
    }
    case Radio:
      return new QRadioButton(text, parent);
    case Check:
      return new QCheckBox(text, parent);
    case Kind::ToolButton:
      return CreateToolButton(c, text, parent);
    case Button:
      return new QPushButton(text, parent);
    case Kind::Gauge:
      return new ui::Gauge(parent);
  }
  return nullptr;
}

// The style sheet of a row: its background, colour and further settings.
QString StyleOf(const ControlSpec& c) {
  QStringList style;
  if (c.flags & Silver) style << "background: silver;";
  if (c.flags & MenuColour) style << "background: palette(window);";
  if (c.flags & Blue) style << "color: blue;";
  if (c.style != nullptr) style << c.style;
  return style.join(' ');
}

// A label at the top of a group box stays clear of the box's frame line, which this style
// draws lower than the layout assumes: it starts no higher than the box's contents.
void KeepBelowFrame(QWidget* label, QGroupBox* group) {
  QStyleOptionGroupBox option;
  option.initFrom(group);
  option.text = group->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  const int contentsTop =
      group->style()
          ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, group)
          .top();
  if (label->y() < contentsTop) label->move(label->x(), contentsTop);
}

}  // namespace

std::span<const ControlSpec> FormControls() {
  return kForm;
}

std::optional<const char*> BuildForm(QWidget* client) {
  for (const ControlSpec& c : kForm) {
    QWidget* parent = std::string_view(c.parent) == "client"
                          ? client
                          : client->findChild<QWidget*>(QString::fromLatin1(c.parent));
    if (parent == nullptr) return c.name;
    QWidget* w = Create(c, parent);
    w->setObjectName(QString::fromLatin1(c.name));
    if (c.kind != Page) w->setGeometry(c.place);
    const bool bold = (c.flags & Bold) != 0 || c.kind == TitleStrip;
    const int pixels = c.kind == TitleStrip ? 12 : c.fontPixels;
    // Every control gets its font explicitly: inside a group box, whose style sheet puts the
    // caption on the frame line, it would otherwise get the desktop's.
    if (c.kind != Page)
      w->setFont(PixelFont(w->font(), pixels != 0 ? pixels : WindowFontPixels, bold));
    if (const QString style = StyleOf(c); !style.isEmpty()) {
      if (c.kind == List) {
        // The blue text is the closed list's; the open list shows its entries in the usual
        // colours, so that the chosen one reads white on the highlight, not blue on blue.
        w->setStyleSheet("QComboBox { " + style +
                         " selection-color: white; } QComboBox QAbstractItemView { color: black; "
                         "selection-color: white; }");
      } else {
        w->setStyleSheet(style);
      }
    }
    if (c.kind == Label && c.place.height() == 0) {
      // Sized to its text; a label given a width keeps it.
      w->adjustSize();
      if (c.place.width() != 0) w->resize(c.place.width(), w->height());
    }
    if (c.kind == Label && c.place.height() == 0) {
      if (auto* group = qobject_cast<QGroupBox*>(parent)) KeepBelowFrame(w, group);
    }
    if (c.flags & Fill) {
      auto* layout = new QVBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(w);
    }
    if (auto* field = qobject_cast<QLineEdit*>(w); field != nullptr && (c.flags & FitText)) {
      field->setStyleSheet(field->styleSheet() + " padding: 0px 1px;");
      FitNarrowField(field);
    }
    if (c.flags & Shrink) ShrinkToFit(w, c.place.width());
    if (c.flags & Hidden) w->hide();
    if (c.flags & Disabled) w->setEnabled(false);
  }
  SameFont(client->findChild<QWidget*>("Label21"), client->findChild<QWidget*>("Label2"));
  return std::nullopt;
}

}  // namespace vantorelle::ui

// The Configs tab: which device each entry of the Com Port list opens. The entries stay Com1 to
// Com4; each may be pointed at any serial device (a USB adapter is /dev/ttyUSB0 or COM7), kept
// as the setting COM1..COM4 of the same name.
#include "ui/port_devices.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "core/format.h"
#include "ui/main_window.h"

namespace vantorelle::ui {

std::optional<std::string> AdapterHint(int portNumber, const std::string& path, bool exists,
                                       const std::vector<platform::SerialPortInfo>& ports) {
  // Two or more USB adapters give no hint either, because nothing here tells which one is meant.
  if (exists) return std::nullopt;
  const auto usb = std::count_if(ports.begin(), ports.end(),
                                 [](const platform::SerialPortInfo& p) { return p.usb; });
  if (usb != 1) return std::nullopt;
  // The count above was exactly one, so this search finds an entry and the result can be
  // dereferenced below.
  const auto adapter = std::find_if(ports.begin(), ports.end(),
                                    [](const platform::SerialPortInfo& p) { return p.usb; });
  return core::Format(
      "Com%d (%s) does not exist; a USB serial adapter is at %s: point Com%d at it on the "
      "Configs tab",
      portNumber, path.c_str(), adapter->path.c_str(), portNumber);
}

std::string PortEntryText(const platform::SerialPortInfo& port) {
  std::string about = port.description;
  // Two adapters of one kind differ in their serial numbers only.
  if (!port.serial.empty())
    about += (about.empty() ? "" : ", ") + std::string("serial ") + port.serial;
  return about.empty() ? port.path : port.path + "  (" + about + ")";
}

void TfrmEprom::BuildPortDevices() {
  auto* panel = control<QWidget>("Panel3");
  auto* box = new QGroupBox("Com Port devices", panel);
  box->setObjectName("gbPortDevices");
  box->setGeometry(8, 8, 473, 178);
  for (int i = 1; i <= 4; ++i) {
    auto* label = new QLabel(QString("Com%1").arg(i), box);
    label->setGeometry(12, 26 + 30 * (i - 1), 44, 22);
    auto* list = new QComboBox(box);
    list->setObjectName(QString("cbCom%1Device").arg(i));
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setGeometry(60, 26 + 30 * (i - 1), 400, 22);
    label->setBuddy(list);
    // A listed port puts its path into the field; a typed path counts when the field is left.
    connect(list, &QComboBox::activated, this, [this, list, i](int index) {
      list->setEditText(list->itemData(index).toString());
      PointPort(i, list->currentText().trimmed().toStdString());
    });
    connect(list->lineEdit(), &QLineEdit::editingFinished, this,
            [this, list, i] { PointPort(i, list->currentText().trimmed().toStdString()); });
  }
  auto* hint = new QLabel(
      "The Com Port list of the Device tab opens these devices; they are kept for the next "
      "start.",
      box);
  hint->setObjectName("lbPortDevices");
  hint->setWordWrap(true);
  hint->setGeometry(12, 146, 360, 28);
  auto* refresh = new QPushButton("&Refresh", box);
  refresh->setObjectName("btnRefreshPorts");
  refresh->setGeometry(380, 148, 80, 24);
  connect(refresh, &QPushButton::clicked, this, [this] { FillPortDevices(); });
  FillPortDevices();
}

void TfrmEprom::FillPortDevices() {
  systemPorts_ = platform::ListSerialPorts();
  const auto& ports = systemPorts_;
  for (int i = 1; i <= 4; ++i) {
    auto* list = control<QComboBox>(QString("cbCom%1Device").arg(i).toLatin1().constData());
    const QString current = QString::fromStdString(names_->resolve(core::Format("COM%d", i)));
    list->blockSignals(true);
    list->clear();
    for (const auto& p : ports) {
      list->addItem(QString::fromStdString(PortEntryText(p)), QString::fromStdString(p.path));
      // The adapter's stable name: a Com entry pointed at it follows the adapter to whichever
      // /dev/ttyUSBn a replug gives it.
      if (!p.byId.empty())
        list->addItem(QString::fromStdString(p.byId + "  (the same adapter, by its identity)"),
                      QString::fromStdString(p.byId));
    }
    list->setEditText(current);
    list->blockSignals(false);
    if (cbPort_ != nullptr) cbPort_->setItemData(i - 1, current, Qt::ToolTipRole);
  }
}

void TfrmEprom::PointPort(int number, const std::string& path) {
  const std::string name = core::Format("COM%d", number);
  if (path.empty() || path == names_->resolve(name)) return;
  names_->point(name, path);
  pointedPorts_[number - 1] = path;
  if (cbPort_ != nullptr)
    cbPort_->setItemData(number - 1, QString::fromStdString(path), Qt::ToolTipRole);
}

void TfrmEprom::ShowAdapterHint() {
  const int number = session_->programmer().state.portNumber;
  const std::string path = names_->resolve(core::Format("COM%d", number));
  // The ports the Configs tab was just filled with.
  const auto& ports = systemPorts_;
  if (const auto hint = AdapterHint(number, path, platform::SerialDeviceExists(path, ports), ports))
    session_->programmer().Message(core::Status::Verbatim(*hint), core::MessageKind::Info);
}

}  // namespace vantorelle::ui

#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QSysInfo>
#include <QTreeView>

namespace vantorelle::ui {
namespace {

// Each entry's text as the dialog shows it, then its patterns: the dialog hides the patterns'
// part, so "All Eprom Files" reads as it is named.
constexpr const char* kOpenFilters[] = {
    "Binary  (*.BIN) (*.BIN)",
    "Intel Hex  (*.HEX) (*.HEX)",
    "Motorola S Record (*.S) (*.S)",
    "All Eprom Files (*.BIN *.HEX *.S *.ROM *.EEP *.S19 *.S2 *.S3)",
    "ROM (binary) (*.ROM) (*.ROM)",
    "EEPROM (*.EEP) (*.EEP)",
    "Motorola S 16bit (*.S19) (*.S19)",
    "Motorola S 24bit (*.S2) (*.S2)",
    "Motorola S 32bit (*.S3) (*.S3)",
    "All Files (*.*) (*)",
};

// In the order of the writers of Save As: entry 1 is binary, 5 EEP.
constexpr const char* kSaveFilters[] = {
    "Binary (*.bin) (*.bin)", "Intel Hex (*.hex) (*.hex)", "Motorola S (*.S) (*.S)",
    "Binary (*.rom) (*.rom)", "EEPROM (*.eep) (*.eep)",
};

// The dialogs open at this size, at which their name, size and date columns are whole.
constexpr QSize kDialogSize(760, 460);

template <std::size_t N>
QStringList Filters(const char* const (&filters)[N]) {
  QStringList list;
  for (const char* f : filters) list << QString::fromLatin1(f);
  return list;
}

// Icons and type names from what the file system says alone. The toolkit's own provider looks
// into a file whose name does not tell its type, and a special file that reads like a regular
// one (a kernel file under /proc) blocks that read for ever, and the dialog with it.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  // The style's folder and file icons, drawn by the toolkit without looking into the file.
  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
  }
};

// On Windows the system's own dialog, as its users know it. Elsewhere the toolkit's own, at a
// size where its columns are whole, each as wide as what it shows, and with icons that never
// make it read a file.
void Prepare(QFileDialog& dialog, const char* name, const QStringList& filters) {
  static NameOnlyIconProvider iconProvider;
  dialog.setObjectName(name);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (QSysInfo::kernelType() != QLatin1String("winnt"))
    dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&iconProvider);  // the toolkit's dialog only
  dialog.setNameFilters(filters);
  dialog.resize(kDialogSize);
  if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(false);
  }
}

}  // namespace

std::optional<std::string> FileDialogs::chooseOpenFile(QWidget* parent, const std::string& folder) {
  const QStringList filters = Filters(kOpenFilters);
  QFileDialog dialog(parent, "Select Eprom file to Load", QString::fromStdString(folder));
  Prepare(dialog, "FileOpen", filters);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.selectNameFilter(filters[lastOpenFilter_]);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Looked up in the dialog's own list, which may have tidied the texts' blanks.
  lastOpenFilter_ = static_cast<int>(
      std::max<qsizetype>(0, dialog.nameFilters().indexOf(dialog.selectedNameFilter())));
  // In the system's own spelling: on Windows the stored folder then ends in '\'.
  return QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
}

std::optional<std::pair<std::string, int>> FileDialogs::chooseSaveFile(
    QWidget* parent, const std::string& folder, const std::string& fileName) {
  const QStringList filters = Filters(kSaveFilters);
  QFileDialog dialog(parent, QString(), QString::fromStdString(folder));
  Prepare(dialog, "FileSave", filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectNameFilter(filters[0]);
  if (!fileName.empty()) dialog.selectFile(QString::fromStdString(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::make_pair(
      QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString(),
      static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1);
}

}  // namespace vantorelle::ui

#include "ui/file_dialogs.h"

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace vantorelle::ui {
namespace {

constexpr const char* kOpenFilters[] = {
    "Binary  (*.BIN)",          "Intel Hex  (*.HEX)",
    "Motorola S Record (*.S)",  "All Eprom Files (*.BIN *.HEX *.S *.ROM *.EEP *.S19 *.S2 *.S3)",
    "ROM (binary) (*.ROM)",     "EEPROM (*.EEP)",
    "Motorola S 16bit (*.S19)", "Motorola S 24bit (*.S2)",
    "Motorola S 32bit (*.S3)",  "All Files (*.*)",
};

// In the order of the writers of Save As: entry 1 is binary, 5 EEP.
constexpr const char* kSaveFilters[] = {
    "Binary (*.bin)", "Intel Hex (*.hex)", "Motorola S (*.S)", "Binary (*.rom)", "EEPROM (*.eep)",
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
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return QAbstractFileIconProvider::icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
  }
};

// The toolkit's own dialog at a size where its columns are whole, each as wide as what it shows.
void Prepare(QFileDialog& dialog, const char* name, const QStringList& filters) {
  static NameOnlyIconProvider iconProvider;
  dialog.setObjectName(name);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&iconProvider);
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
  lastOpenFilter_ =
      static_cast<int>(std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())));
  return dialog.selectedFiles().first().toStdString();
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
  return std::make_pair(dialog.selectedFiles().first().toStdString(),
                        static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1);
}

}  // namespace vantorelle::ui

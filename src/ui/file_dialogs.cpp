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

// In the order of the writers of Save As: entry 1 is binary, 5 EEP. The patterns are the
// extensions the writers add, in their case: the system's dialog on Windows adds an entry's
// first pattern to a name typed without an extension, so that "wb1" is saved as "wb1.BIN".
constexpr const char* kSaveFilters[] = {
    "Binary (*.bin) (*.BIN)", "Intel Hex (*.hex) (*.HEX)", "Motorola S (*.S) (*.S)",
    "Binary (*.rom) (*.ROM)", "EEPROM (*.eep) (*.EEP)",
};
constexpr int kSRecordEntry = 3;

bool UsesSystemDialog() {
  return QSysInfo::kernelType() == QLatin1String("winnt");
}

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
  if (!UsesSystemDialog()) dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&iconProvider);  // the toolkit's dialog only
  dialog.setNameFilters(filters);
  dialog.resize(kDialogSize);
  if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(false);
  }
}

// Which of the filters the dialog's chosen one is, or -1. A dialog that hides the patterns may
// give the entry back as it shows it (Qt's own dialog: "Binary (*.bin)" for "Binary (*.bin)
// (*.bin)"), with its blanks tidied; a native one gives it as it was set.
int FilterIndex(const QStringList& filters, const QString& chosen) {
  const QString wanted = chosen.simplified();
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < filters.size(); ++i) {
      QString text = filters[i].simplified();
      if (pass == 1) {
        // The text without its last "(patterns)": what the dialog shows.
        const auto open = text.lastIndexOf(QLatin1Char('('));
        if (open <= 0) continue;
        text = text.left(open).trimmed();
      }
      if (text == wanted) return i;
    }
  }
  return -1;
}

}  // namespace

std::optional<std::string> FileDialogs::chooseOpenFile(QWidget* parent, const std::string& folder) {
  const QStringList filters = Filters(kOpenFilters);
  QFileDialog dialog(parent, "Select Eprom file to Load", QString::fromStdString(folder));
  Prepare(dialog, "FileOpen", filters);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.selectNameFilter(filters[lastOpenFilter_]);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The next load opens on the entry of this one.
  if (const int entry = FilterIndex(filters, dialog.selectedNameFilter()); entry >= 0)
    lastOpenFilter_ = entry;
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
  // Entry 0 when the chosen filter is none of the list: Save As then says it saved nothing.
  const int entry = FilterIndex(filters, dialog.selectedNameFilter()) + 1;
  QString name = dialog.selectedFiles().first();
  // The system's dialog gives a name typed without an extension the S-record entry's ".S";
  // the writer adds the extension of the record kind (".S19", ".S2", ".S3"), so "wb1" would
  // become "wb1.S.S19". That ".S" is taken back. (Toolkit's dialog: the name as typed.)
  if (UsesSystemDialog() && entry == kSRecordEntry && name.endsWith(QLatin1String(".S")))
    name.chop(2);
  return std::make_pair(QDir::toNativeSeparators(name).toStdString(), entry);
}

}  // namespace vantorelle::ui

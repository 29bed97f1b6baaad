#pragma once

#include <optional>
#include <string>
#include <utility>

class QWidget;

namespace vantorelle::ui {

// The window's two file dialogs, FileOpen and FileSave, with their filter lists.
class FileDialogs {
 public:
  // The file to load, or nothing when the dialog was cancelled. The dialog keeps its filter
  // entry from one use to the next.
  std::optional<std::string> chooseOpenFile(QWidget* parent, const std::string& folder);
  // The file to save and the chosen filter entry 1..5, or nothing on cancel. It starts at the
  // first entry every time, with the name Save As proposes.
  std::optional<std::pair<std::string, int>> chooseSaveFile(QWidget* parent,
                                                            const std::string& folder,
                                                            const std::string& fileName);

 private:
  int lastOpenFilter_ = 3;  // "All Eprom Files"
};

}  // namespace vantorelle::ui

#pragma once

#include <QDialog>

namespace vantorelle::ui {

// The About box MenuAbout: pictures, an information text and the version; modal.
class TMenuAbout : public QDialog {
 public:
  explicit TMenuAbout(QWidget* parent);
};

}  // namespace vantorelle::ui

#pragma once

#include <QStringList>
#include <span>
#include <string>
#include <vector>

#include "ui/window_model.h"

class QAction;
class QObject;
class QWidget;

namespace vantorelle::ui {

// What the window shows of its model, by control name.
struct TextBinding {
  const char* name;
  const std::string& (*text)(const WindowModel&);
};
struct FlagBinding {
  const char* name;
  bool (*on)(const WindowModel&);  // null: always
};

// The name -> model tables: texts, visibility, and what is enabled. Controls marked busy-off
// in the form, and the commands of the menus, are disabled while a chip operation runs.
std::span<const TextBinding> TextBindings();
std::span<const FlagBinding> VisibleBindings();
std::span<const FlagBinding> EnabledBindings();
std::span<const char* const> BusyOffCommands();

// The tables resolved to the window's controls once, when the window is built; a name that
// names no control is kept in unboundNames(), which a test checks to be empty.
class ModelView {
 public:
  explicit ModelView(QObject* root);

  // Texts, visibility and enabled state from the model; busy disables what must not be used
  // while a chip operation runs.
  void render(const WindowModel& model, bool busy);
  // Only the enabled state: what the event pump applies when an operation starts or ends.
  void applyEnabled(const WindowModel& model, bool busy);
  const QStringList& unboundNames() const { return unbound_; }

 private:
  // A control or a menu command; a sub-menu counts as the command that opens it.
  struct Target {
    QWidget* widget = nullptr;
    QAction* action = nullptr;
    void setEnabled(bool on) const;
  };
  Target find(QObject* root, const char* name);

  std::vector<std::pair<Target, const TextBinding*>> texts_;
  std::vector<std::pair<QWidget*, const FlagBinding*>> visible_;
  struct Enabled {
    Target target;
    bool (*on)(const WindowModel&);
    bool busyOff;
  };
  std::vector<Enabled> enabled_;
  QStringList unbound_;
};

}  // namespace vantorelle::ui

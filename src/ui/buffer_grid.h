#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "core/programmer.h"

namespace vantorelle::ui {

// A buffer view's model: nothing is stored per cell, each visible cell is formatted from the
// buffer when the view asks for it. Row 0 of the grid is the view's fixed header.
class BufferGridModel : public QAbstractTableModel {
 public:
  enum class Kind { Hex, Prog };
  BufferGridModel(const core::Programmer& programmer, Kind kind, QObject* parent)
      : QAbstractTableModel(parent), p_(programmer), kind_(kind) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Row count of the grid, header row included.
  int gridRowCount() const;
  void relayout();  // new row count and header
  void repaint();   // new contents

 private:
  const core::Programmer& p_;
  Kind kind_;
  int rows_ = 0;
};

// A string-grid-like view: one fixed header row, vertical scroll bar only, no editing.
QTableView* MakeBufferGrid(QWidget* parent, BufferGridModel* model, const char* objectName,
                           const QList<int>& columnWidths);

}  // namespace vantorelle::ui

#include "ui/buffer_grid.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "core/buffer_view.h"

namespace vantorelle::ui {

int BufferGridModel::gridRowCount() const {
  return kind_ == Kind::Hex ? core::HexGridRowCount(p_.state) : core::ProgGridRowCount(p_.state);
}

int BufferGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int BufferGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return kind_ == Kind::Hex ? core::HexGridColumns : core::ProgGridColumns;
}

QVariant BufferGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const int row = index.row() + 1;  // grid row 0 is the header
  const std::string text = kind_ == Kind::Hex
                               ? core::HexGridCellText(p_.state, p_.buffer, row, index.column())
                               : core::ProgGridCellText(p_.state, p_.buffer, row, index.column());
  return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

QVariant BufferGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const std::string text =
      kind_ == Kind::Hex ? core::HexGridHeader(p_.state, section) : core::ProgGridHeader(section);
  return QString::fromStdString(text);
}

void BufferGridModel::relayout() {
  beginResetModel();
  rows_ = gridRowCount() - 1;
  endResetModel();
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void BufferGridModel::repaint() {
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

namespace {

// Draws a cell's text one pixel in from its left and top edges, clipped to the cell, as the
// narrow byte columns need: no style margins, no elision, no highlight.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setClipRect(option.rect);  // no highlighting of selected bytes
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                      index.data().toString());
    painter->restore();
  }
};

}  // namespace

QTableView* MakeBufferGrid(QWidget* parent, BufferGridModel* model, const char* objectName,
                           const QList<int>& columnWidths) {
  auto* view = new QTableView(parent);
  view->setObjectName(objectName);
  view->setModel(model);
  QFont font("Courier New");
  font.setPixelSize(12);
  font.setStyleHint(QFont::Monospace);
  if (!QFontDatabase::families().contains("Courier New")) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
  }
  view->setFont(font);
  view->horizontalHeader()->setFont(font);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(16);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < columnWidths.size(); ++c) view->setColumnWidth(c, columnWidths[c]);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setWordWrap(false);
  view->setItemDelegate(new CellDelegate(view));
  view->setShowGrid(true);
  return view;
}

}  // namespace vantorelle::ui

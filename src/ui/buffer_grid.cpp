#include "ui/buffer_grid.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/buffer_view.h"
#include "ui/fonts.h"

namespace vantorelle::ui {

int BufferGridModel::gridRowCount() const {
  return kind_ == Kind::Hex ? HexGridRowCount(p_.state) : ProgGridRowCount(p_.state);
}

int BufferGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int BufferGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return kind_ == Kind::Hex ? HexGridColumns : ProgGridColumns;
}

QVariant BufferGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const int row = index.row() + 1;  // grid row 0 is the header
  const std::string text = kind_ == Kind::Hex
                               ? HexGridCellText(p_.state, p_.buffer, row, index.column())
                               : ProgGridCellText(p_.state, p_.buffer, row, index.column());
  return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

QVariant BufferGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const std::string text =
      kind_ == Kind::Hex ? HexGridHeader(p_.state, section) : ProgGridHeader(section);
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

// The grids' rows are 16 pixels apart and the byte columns 16 wide, the character column 114;
// one pixel of each is the grid line. The text keeps a pixel to the line on either side.
constexpr int kRowHeight = 16;
constexpr int kByteColumn = 16;
constexpr int kAsciiColumn = 114;

// The largest monospace font, up to the layout's 12 pixels, in which two hex digits fit a byte
// column and sixteen characters the character column, each with a pixel to spare on both sides.
QFont ChooseGridFont() {
  // Courier New, then Lucida Console, then the system's fixed face: the first one installed
  // that really has a fixed pitch.
  QFont font;
  font.setStyleHint(QFont::Monospace);
  font.setFamily(FirstInstalledFamily({"Courier New", "Lucida Console"},
                                      QFontDatabase::systemFont(QFontDatabase::FixedFont), true));
  for (int px = 12; px >= 7; --px) {
    font.setPixelSize(px);
    const QFontMetrics m(font);
    const bool digitsFit = m.horizontalAdvance("DD") + 2 <= kByteColumn - 1 - 1;
    const bool charsFit = m.horizontalAdvance(QString(16, 'W')) + 2 <= kAsciiColumn - 1 - 1;
    const bool heightFits = m.height() <= kRowHeight - 1;
    if (digitsFit && charsFit && heightFits) break;
  }
  return font;
}

// Draws a cell's text clipped to the cell, as the narrow byte columns need: no style margins,
// no elision, no highlight. Hex digits are centred between the grid lines; the address and the
// characters start a pixel in.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setClipRect(option.rect);  // no highlighting of selected bytes
    painter->setFont(option.font);
    const int last = index.model()->columnCount() - 1;
    const bool byteColumn = index.column() > 0 && index.column() < last;
    painter->drawText(option.rect.adjusted(2, 0, -1, 0),
                      (byteColumn ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                      index.data().toString());
    painter->restore();
  }
};

// The grid is for looking: typed characters neither edit it nor jump to a cell whose text
// starts with them (the view's keyboard search), so the view stays where the user put it.
class BufferGridView : public QTableView {
 public:
  using QTableView::QTableView;
  void keyboardSearch(const QString&) override {}
};

}  // namespace

QTableView* MakeBufferGrid(QWidget* parent, BufferGridModel* model, const char* objectName,
                           const QList<int>& columnWidths) {
  auto* view = new BufferGridView(parent);
  view->setObjectName(objectName);
  view->setModel(model);
  const QFont font = ChooseGridFont();
  view->setFont(font);
  view->horizontalHeader()->setFont(font);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The style's minimum would make the rows taller than the layout's 16 pixels.
  view->verticalHeader()->setMinimumSectionSize(kRowHeight);
  view->verticalHeader()->setDefaultSectionSize(kRowHeight);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setHighlightSections(false);
  // Likewise for the byte columns, which the style's minimum would widen past 16 pixels.
  view->horizontalHeader()->setMinimumSectionSize(kByteColumn);
  for (int c = 0; c < columnWidths.size(); ++c) view->setColumnWidth(c, columnWidths[c]);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid shows no selection: the style would paint a selected cell's row panel in its own
  // colour before the cell painter runs.
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setWordWrap(false);
  view->setItemDelegate(new CellDelegate(view));
  view->setShowGrid(true);
  return view;
}

}  // namespace vantorelle::ui

// The spanning table. Cells are placed once, when the table is made, by the
// presentation library's table placement; layout then gives every column the
// same width, every row the height of its tallest single-row cell, and lets
// a cell that spans rows stretch them evenly when it is taller than they are
// together. Input that the placement refuses never escapes: spans outside
// 1 to 1024 (an imported file may hold any) are clamped with a notice,
// children and spans of unequal counts are matched with a notice, and a
// table the placement still cannot lay out shows an error line instead.
#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

#include "presentation/generated/records.h"
#include "presentation/presentation.h"
#include "value/runtime.h"
#include "viewer/interface/interface.h"

namespace velmar::viewer {
namespace {

namespace rec = presentation::records;

constexpr int64_t kMaxSpan = 1024;
constexpr qreal kUnboundedColumn = 180;

int64_t native(const rt::Value& v) { return rt::r_norm(v).as_native(); }

// Height of a child laid out `width` wide with any height.
qreal measured(const QWidget* child, int width) {
  const int wanted = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
  return std::max({wanted, child->minimumHeight(), 0});
}

}  // namespace

SpanningTable::SpanningTable(std::vector<QWidget*> children, Spans spans, QWidget* parent) : QWidget(parent) {
  QStringList notices;
  // One span pair per child, in row-major order: extra pairs are dropped,
  // children without one go to a row of their own, one column each.
  size_t pairs = 0;
  for (const auto& row : spans) pairs += row.size();
  if (pairs != children.size()) {
    notices << "This table's cells and spans do not match, so some cells are placed one by one.";
    size_t left = children.size();
    for (auto& row : spans) {
      if (row.size() > left) row.resize(left);
      left -= row.size();
    }
    if (left > 0) spans.push_back(std::vector<std::pair<int64_t, int64_t>>(left, {1, 1}));
  }
  bool clamped = false;
  rt::ValueList rows;
  for (auto& row : spans) {
    rt::ValueList cells;
    for (auto& [columns, rowSpan] : row) {
      const int64_t c = std::clamp<int64_t>(columns, 1, kMaxSpan), r = std::clamp<int64_t>(rowSpan, 1, kMaxSpan);
      clamped = clamped || c != columns || r != rowSpan;
      cells.push_back(rt::Value::list({rt::Value::integer(c), rt::Value::integer(r)}));
    }
    rows.push_back(rt::Value::list(std::move(cells)));
  }
  if (clamped) notices << "Some cell spans were outside 1 to 1024 and were clamped.";
  try {
    const rt::Value placed = presentation_table::run(rt::Value::list(std::move(rows)));
    columns_ = static_cast<int>(native(rec::table::column_count(placed)));
    rows_ = static_cast<int>(native(rec::table::row_count(placed)));
    for (const rt::Value& p : rec::table::placements(placed).items()) {
      placements_.push_back({static_cast<int>(native(rec::placement::row(p))),
                             static_cast<int>(native(rec::placement::column(p))),
                             static_cast<int>(native(rec::placement::column_span(p))),
                             static_cast<int>(native(rec::placement::row_span(p)))});
    }
  } catch (const std::exception& failure) {
    notices = QStringList{QString("This table could not be laid out: ") + failure.what()};
    placements_.clear();
    columns_ = rows_ = 0;
  }
  notice_ = notices.join(' ');
  if (!notice_.isEmpty()) {
    noticeLabel_ = new QLabel(notice_, this);
    noticeLabel_->setObjectName("tableNotice");
    noticeLabel_->setWordWrap(true);
  }
  for (size_t k = 0; k < children.size(); ++k) {
    children[k]->setParent(this);
    children[k]->setVisible(k < placements_.size());
    if (k < placements_.size()) cells_.push_back(children[k]);
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int SpanningTable::noticeHeight(int width) const {
  return noticeLabel_ ? noticeLabel_->heightForWidth(width) + 4 : 0;
}

SpanningTable::Layout SpanningTable::layoutFor(int width) const {
  Layout out;
  const qreal w = static_cast<qreal>(width) / std::max(columns_, 1);
  std::vector<qreal> heights(static_cast<size_t>(rows_), 0);
  std::vector<qreal> natural(cells_.size());
  for (size_t k = 0; k < cells_.size(); ++k) {
    const Placement& p = placements_[k];
    natural[k] = measured(cells_[k], static_cast<int>(std::lround(p.columnSpan * w)));
    if (p.rowSpan == 1) heights[p.row] = std::max(heights[p.row], natural[k]);
  }
  for (size_t k = 0; k < cells_.size(); ++k) {
    const Placement& p = placements_[k];
    qreal together = 0;
    for (int r = p.row; r < p.row + p.rowSpan; ++r) together += heights[r];
    if (natural[k] <= together) continue;
    const qreal share = (natural[k] - together) / p.rowSpan;
    for (int r = p.row; r < p.row + p.rowSpan; ++r) heights[r] += share;
  }
  std::vector<qreal> tops(heights.size() + 1, 0);
  for (size_t i = 0; i < heights.size(); ++i) tops[i + 1] = tops[i] + heights[i];
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int top = noticeHeight(width);
  for (const Placement& p : placements_) {
    const int x0 = static_cast<int>(std::lround(p.column * w));
    const int x1 = static_cast<int>(std::lround((p.column + p.columnSpan) * w));
    const int y0 = static_cast<int>(std::lround(tops[p.row])), y1 = static_cast<int>(std::lround(tops[p.row + p.rowSpan]));
    const int x = rtl ? width - x1 : x0;
    out.cells.emplace_back(x, top + y0, x1 - x0, y1 - y0);
  }
  out.height = top + static_cast<int>(std::lround(tops.back()));
  return out;
}

QSize SpanningTable::sizeHint() const {
  const int width = static_cast<int>(std::max(columns_, 1) * kUnboundedColumn);
  return {width, layoutFor(width).height};
}

int SpanningTable::heightForWidth(int width) const { return layoutFor(width).height; }

void SpanningTable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool SpanningTable::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::LayoutDirectionChange) place();
  return QWidget::event(event);
}

void SpanningTable::place() {
  if (noticeLabel_) noticeLabel_->setGeometry(0, 0, width(), noticeHeight(width()) - 4);
  const Layout layout = layoutFor(width());
  for (size_t k = 0; k < cells_.size(); ++k) cells_[k]->setGeometry(layout.cells[k]);
}

}  // namespace velmar::viewer

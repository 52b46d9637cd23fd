// What the grid's accessible interfaces read of the editor and ask of it:
// they know the editor only through this, so that the editor may announce
// to them without the two depending on each other.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <vector>

#include "editors/grid/model.h"

namespace editors::grid {

class GridAccess {
 public:
  virtual const Selection& selection() const = 0;
  virtual int64_t storedRows() const = 0;
  virtual int64_t rows() const = 0;
  virtual double left() const = 0;
  virtual double top() const = 0;
  // The sheet shown (null without sheets) and its visible cells.
  virtual const SheetView* shownSheet() const = 0;
  virtual std::vector<CellNode> cellNodes() const = 0;
  virtual void select(const QString& move, int64_t row = 0, int64_t column = 0, bool extend = false) = 0;

 protected:
  ~GridAccess() = default;
};

}  // namespace editors::grid

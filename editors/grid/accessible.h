// What assistive technology is told of the grid editor. The painted grid
// is a table whose children are its visible cells (each named by its spoken
// description, selected inside the selection, focused at the active cell
// while the grid has the focus; pressing one makes it the active cell),
// followed by the view's own widgets. The status line is a status region
// whose name is its text, announced whenever the text changes.
//
// The interfaces are made on demand by a factory keyed on the widgets'
// classes. A cell's interface is registered while its cell shows and
// dropped once it has scrolled away, so their number stays that of one
// viewport.
#pragma once

#include <QtWidgets/QLabel>

#include <functional>

class QAccessibleEvent;

namespace editors::grid {

class GridView;

// The status line of the editor.
class StatusLine : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
};

// Installs the factory of the grid's interfaces; later calls do nothing.
void installAccessibility();

// Tells assistive technology that the selection of the grid moved: the
// selection within the table changed and, while the grid has the focus,
// the focus went to the active cell.
void announceSelection(GridView* view);

// Tells assistive technology that the status line reads another text.
void announceStatus(StatusLine* status);

// Where announcements go instead of to assistive technology while set (the
// offscreen platform has no accessibility backend to hear them); an empty
// listener restores the default. Announcements are made only while
// assistive technology is active or a listener is set.
void listenToAnnouncements(std::function<void(QAccessibleEvent*)> listener);

}  // namespace editors::grid

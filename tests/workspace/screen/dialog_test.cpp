// Dialogs over the workspace window: centred on it, following its size,
// stacked one over the other with aligned edges, and the window below shaded.
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include "tests/workspace/screen/support.h"
#include "workspace/account/account.h"

namespace shell_test {
namespace {

template <class D>
D* shownDialog() {
  // Polls the top-level widgets, since a dialog may appear only after some turns of the event
  // loop. The result is null when none shows up in time, and callers must check it.
  D* found = nullptr;
  waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<D*>(w); d && d->isVisible()) found = d;
    return found != nullptr;
  });
  return found;
}

// In global coordinates, so that the centres of different windows can be compared.
QPoint middle(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Whether the point of the window's own picture is darker than the page.
bool shaded(QWidget* w, QPoint at) { return qGray(w->grab().toImage().pixel(at)) < 140; }

TEST(Dialogs, StandCentredOnTheWindowFollowItAndShadeWhatIsBelow) {
  Profile profile;
  auto state = start(1280, 800);
  state->show();
  // A spot near the bottom left, clear of the centred dialog, is measured before and after it
  // opens.
  const QPoint corner(8, state->height() - 8);
  ASSERT_FALSE(shaded(state.get(), corner));

  state->attempt([&] { return state->storageAccount(); });
  QDialog* account = shownDialog<storage::StorageDialog>();
  ASSERT_NE(account, nullptr);
  // Two pixels of slack allow for rounding when a width or height is odd.
  EXPECT_LE((middle(account) - middle(state.get())).manhattanLength(), 2);
  EXPECT_TRUE(shaded(state.get(), corner)) << "the window is shaded behind the dialog";
  account->grab().save(QStringLiteral("dialog-account.png"));

  state->resize(800, 600);
  drain(50);
  EXPECT_LE((middle(account) - middle(state.get())).manhattanLength(), 2) << "re-centred after the window's resize";

  QToolButton* settings = nullptr;
  // The button has to be visible as well as named, because it is clicked next.
  for (QToolButton* b : account->findChildren<QToolButton*>())
    if (b->accessibleName() == "Connection settings" && b->isVisible()) settings = b;
  ASSERT_NE(settings, nullptr);
  settings->click();
  QDialog* connection = shownDialog<storage::ConnectionDialog>();
  ASSERT_NE(connection, nullptr);
  drain(50);
  EXPECT_EQ(connection->frameGeometry().left(), account->frameGeometry().left()) << "stacked dialogs share their edges";
  EXPECT_EQ(connection->frameGeometry().right(), account->frameGeometry().right());
  EXPECT_LE((middle(connection) - middle(state.get())).manhattanLength(), 2);
  EXPECT_TRUE(shaded(account, QPoint(4, account->height() - 4))) << "the dialog below is shaded";
  state->grab().save(QStringLiteral("dialog-window-800.png"));
  connection->grab().save(QStringLiteral("dialog-connection.png"));

  // Closed from the top down, each dialog lifts the shade only from what lies directly below it.
  connection->reject();
  drain(50);
  EXPECT_FALSE(shaded(account, QPoint(4, account->height() - 4)));
  account->reject();
  drain(50);
  // The corner is worked out again: the window is now 600 high, so the point moved from 792 to
  // 592.
  EXPECT_FALSE(shaded(state.get(), QPoint(8, state->height() - 8))) << "the shade goes with the last dialog";
}

}  // namespace
}  // namespace shell_test

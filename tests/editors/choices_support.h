// The choice controls of an editor's panels, picked as a user picks them:
// drop-down fields (an entry activated) and toolbar menus (the popup opened
// and an entry pressed). Picking usually rebuilds the panel, so controls are
// found again, by name, for every pick.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QToolButton>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/toolbar.h"

namespace choices_test {

// A control's name: its tooltip (a menu's title, which stays while its
// accessible name tells the current choice), else its accessible name.
inline QString nameOf(const QWidget* control) {
  return control->toolTip().isEmpty() ? control->accessibleName() : control->toolTip();
}

// Shows the controls a rebuild has just made (a layout shows them on the
// next turn of the event loop) and deletes the ones it let go, so that
// exactly the controls shown now are found.
inline void dropReplaced() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The names of the visible choice controls under `root`, in widget order.
inline std::vector<QString> choiceNames(QWidget* root) {
  dropReplaced();
  std::vector<QString> names;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (qobject_cast<QComboBox*>(w) || qobject_cast<ui::ToolbarMenu*>(w)) names.push_back(nameOf(w));
  }
  return names;
}

inline QWidget* choiceNamed(QWidget* root, const QString& name) {
  dropReplaced();
  for (QWidget* w : root->findChildren<QWidget*>())
    if ((qobject_cast<QComboBox*>(w) || qobject_cast<ui::ToolbarMenu*>(w)) && w->isVisibleTo(root) && nameOf(w) == name)
      return w;
  return nullptr;
}

// The entries the control offers now, and whether each can be picked.
struct Entry {
  QString label;
  bool enabled;
};
inline std::vector<Entry> entriesOf(QWidget* control) {
  std::vector<Entry> out;
  if (auto* box = qobject_cast<QComboBox*>(control)) {
    for (int i = 0; i < box->count(); ++i) out.push_back({box->itemText(i), box->isEnabled()});
    return out;
  }
  auto* menu = qobject_cast<ui::ToolbarMenu*>(control);
  if (!menu || !menu->isEnabled()) return out;
  menu->open();
  if (!menu->popup()) return out;
  for (QToolButton* b : menu->popup()->entryButtons()) out.push_back({b->accessibleName(), b->isEnabled()});
  menu->popup()->hide();
  menu->popup()->deleteLater();
  return out;
}

// Picks entry `index` of the control named `name` under `root`.
inline void pick(QWidget* root, const QString& name, int index) {
  QWidget* control = choiceNamed(root, name);
  ASSERT_NE(control, nullptr) << name.toStdString();
  if (auto* box = qobject_cast<QComboBox*>(control)) {
    box->setCurrentIndex(index);
    emit box->activated(index);
    return;
  }
  auto* menu = qobject_cast<ui::ToolbarMenu*>(control);
  menu->open();
  ASSERT_NE(menu->popup(), nullptr) << name.toStdString();
  ASSERT_LT(static_cast<size_t>(index), menu->popup()->entryButtons().size());
  menu->popup()->entryButtons()[static_cast<size_t>(index)]->click();
}

}  // namespace choices_test

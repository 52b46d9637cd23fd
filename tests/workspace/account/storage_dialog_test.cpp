// The storage dialog's controls as assistive technology and the eye meet
// them: every button and field has an accessible name, icon buttons carry
// theirs as a tooltip, and the buttons the dialog describes by their words
// read those words.
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include "storage/storage.h"
#include "workspace/account/account.h"

namespace workspace_test {
namespace {

TEST(StorageDialogControls, EveryControlIsNamedAndTheWordedButtonsReadTheirWords) {
  storage::StorageDialog dialog(nullptr, nullptr);
  // Hidden ones too: the sign-in form and the account row exist from the start.
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>())
    EXPECT_FALSE(field->accessibleName().isEmpty()) << field->placeholderText().toStdString();

  struct Case {
    const char* name;
    bool words;
  };
  const Case cases[] = {{"Create account", true},       {"Manage users", true},   {"Send verification email", true},
                        {"Sign out", true},             {"Reset password", false}, {"Connection settings", false},
                        {"Back to sign in", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QToolButton* found = nullptr;
    for (QToolButton* button : dialog.findChildren<QToolButton*>())
      if (button->accessibleName() == c.name) found = button;
    ASSERT_NE(found, nullptr);
    if (c.words) {
      EXPECT_EQ(found->text(), c.name);
      EXPECT_EQ(found->toolButtonStyle(), Qt::ToolButtonTextOnly);
    } else {
      EXPECT_EQ(found->toolTip(), c.name) << "an icon button tells its name as a tooltip";
    }
  }
}

}  // namespace
}  // namespace workspace_test

// The item dialogs of the workspace screen: the new-document dialog (kind
// and title of a new item), the rename dialog (whose save runs the rename
// and keeps the dialog open on a failure, showing why) and the removal
// confirmation, and the "Use results" dialog (where the database studio's
// results go). Each is a modal dialog opened without blocking; its outcome
// arrives through QDialog's finished signal.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/task.h"
#include "interface/toolbar.h"

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QWidget;

namespace workspace {

class NewDocumentDialog : public QDialog {
  Q_OBJECT

 public:
  explicit NewDocumentDialog(QWidget* parent = nullptr);

  // [kind, title] once accepted.
  std::optional<std::pair<std::string, QString>> choice() const { return choice_; }
  const std::string& group() const { return group_; }
  const std::string& kind() const { return kind_; }
  QLineEdit* titleField() const { return title_; }
  QString error() const;
  // The choice buttons by label ("Document", "Data", …, "Pixelart"), or null.
  ui::IconButton* choiceButton(const QString& label) const;

  void chooseGroup(const std::string& group);
  void chooseKind(const std::string& kind);
  void create();

 private:
  void refreshChoices();

  std::string group_ = "document";
  std::string kind_ = "document";
  QLineEdit* title_;
  QLabel* error_;
  QWidget* kinds_;
  std::vector<std::pair<std::string, ui::IconButton*>> groupButtons_, kindButtons_;
  std::optional<std::pair<std::string, QString>> choice_;
};

// The busy ring shown in place of a button's icon while something runs.
class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressRing(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int angle_ = 0;
};

class RenameDialog : public QDialog {
  Q_OBJECT

 public:
  // Renames to the trimmed title; ends when stored.
  using Save = std::function<platform::Task<platform::Done>(const QString& title)>;
  RenameDialog(const QString& title, Save save, QWidget* parent = nullptr);

  void save();
  bool saving() const { return saving_; }
  QLineEdit* titleField() const { return title_; }
  QString error() const;
  ui::IconButton* saveButton() const { return button_; }
  void reject() override;  // refused while saving

 private:
  void setSaving(bool saving);

  Save save_;
  QLineEdit* title_;
  QLabel* error_;
  ui::IconButton* button_;
  ProgressRing* ring_;
  ui::DialogHeading* heading_;
  bool saving_ = false;
};

// "Remove document?": accepted only by its "Remove document" button.
class RemoveDialog : public QDialog {
  Q_OBJECT

 public:
  RemoveDialog(const QString& title, QWidget* parent = nullptr);
  ui::IconButton* removeButton() const { return button_; }

 private:
  ui::IconButton* button_;
};

// "Use results": a title for the snapshot and where it goes. Picking a
// target accepts the dialog once the title is valid.
class UseResultsDialog : public QDialog {
  Q_OBJECT

 public:
  struct Target {
    std::string item;      // "" for a new item
    std::string subject;   // the target subject; "report" or "spreadsheet" for a new item
    std::string snapshot;  // the snapshot a refresh rewrites; "" for a new copy
    QString label;
  };
  UseResultsDialog(const QString& title, std::vector<Target> targets, QWidget* parent = nullptr);

  QLineEdit* titleField() const { return title_; }
  QString error() const;
  // The target buttons, by their label.
  ui::IconButton* targetButton(const QString& label) const;
  void pick(size_t target);
  // The target picked and the trimmed title, once accepted.
  const std::optional<Target>& choice() const { return choice_; }
  const QString& snapshotTitle() const { return snapshotTitle_; }

 private:
  std::vector<Target> targets_;
  std::vector<ui::IconButton*> buttons_;
  QLineEdit* title_;
  QLabel* error_;
  std::optional<Target> choice_;
  QString snapshotTitle_;
};

}  // namespace workspace

// The database studio's dialogs: a question with one answering button,
// "Save a view", the record dialog, the table dialog and the type dialog.
// Each is opened with QDialog::open() and answers through finished(); none
// blocks the event loop. The record and table dialogs write through the
// shared DatabaseWorkspace directly and stay open with what was entered
// when the database refuses it; while such a write runs they cannot be
// dismissed.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/database/database_workspace.h"
#include "interface/toolbar.h"

class QLabel;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QListWidget;
class QScrollArea;
class QVBoxLayout;

namespace editors {

// A closable heading, a text and one icon button that accepts.
QDialog* questionDialog(const QString& title, const QString& text, ui::IconRole icon, const QString& answer,
                        QWidget* parent);

// "Save a view": accepted only with a name that is not blank, which it
// leaves trimmed in `answer`.
class SaveViewDialog : public QDialog {
  Q_OBJECT

 public:
  SaveViewDialog(const QString& proposed, std::shared_ptr<QString> answer, QWidget* parent);

 private:
  void attempt();
  std::shared_ptr<QString> answer_;
  QLineEdit* name_;
  QLabel* error_;
};

// Adds a record to the selected table (no row) or edits the shown row.
class RecordDialog : public QDialog {
  Q_OBJECT

 public:
  RecordDialog(DatabaseWorkspace& db, std::optional<DatabaseWorkspace::Row> row, QWidget* parent);
  void reject() override;
  bool saving() const { return saving_; }

 private:
  struct Field {
    std::string name, dataType;
    bool nullable = false, key = false, automatic = false;
    QWidget* input = nullptr;
    QCheckBox* null = nullptr;
    QLabel* error = nullptr;  // a failure that concerns this field
  };
  QWidget* block(Field& field, const std::optional<std::string>& value);
  // The field an engine message concerns: the one it names as a column,
  // else the one whose typed text it quotes at its end.
  Field* concerned(const std::string& message);
  std::string textOf(const Field& field) const;
  void enable();
  void save();
  void failed(const std::string& message);

  DatabaseWorkspace& db_;
  std::optional<DatabaseWorkspace::Row> row_;
  std::vector<Field> fields_;
  bool saving_ = false;
  ui::DialogHeading* heading_ = nullptr;
  QLabel* error_ = nullptr;
  ui::IconButton* save_ = nullptr;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// "All database types": the engine's catalogue types, searchable; accepted
// with the chosen row [type name, display name, category, kind].
class TypeDialog : public QDialog {
  Q_OBJECT

 public:
  TypeDialog(DatabaseWorkspace& db, QWidget* parent);
  const std::vector<std::string>& chosen() const { return chosen_; }
  // The label of a catalogue row's kind and category letters.
  static QString category(const std::string& kind, const std::string& letter);

 private:
  void fill();
  std::optional<std::vector<std::vector<std::string>>> rows_;
  std::string error_;
  QLineEdit* search_;
  QListWidget* list_;
  std::vector<std::string> chosen_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// "Build a table": a name, a starting point and one row per field; creates
// the table, selects it and browses it, then closes.
class TableDialog : public QDialog {
  Q_OBJECT

 public:
  TableDialog(DatabaseWorkspace& db, QWidget* parent);
  void reject() override;
  void preset(const QString& name);

 private:
  struct Draft {
    QString name, parameters;
    std::string type = "text";
    std::optional<std::string> catalogType;
    QString catalogLabel;
    bool array = false, required = false;
  };
  void form();
  QWidget* draftRow(size_t index);
  void chooseType(size_t index);
  void create();
  rt::Value arguments() const;

  DatabaseWorkspace& db_;
  QString presetName_ = "Custom";
  std::vector<Draft> fields_;
  std::string error_;
  bool saving_ = false;
  ui::DialogHeading* heading_ = nullptr;
  QComboBox* starting_ = nullptr;
  QLineEdit* name_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace editors

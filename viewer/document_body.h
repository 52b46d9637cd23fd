// The document body: how one ProseDocument is shown. Several subjects give
// SubjectTabs (a list of labels beside the selected subject's own body);
// one subject is shown by its drawable root: an interface surface, a scene
// or a prose reading page. Both only read what the loading pipeline made.
#pragma once

#include <QtWidgets/QWidget>

#include "viewer/prose_document.h"

class QListWidget;
class QVBoxLayout;

namespace velmar::viewer {

// The prose reader over a document whose tree has a "content" root.
QWidget* makeProseReader(const ProseDocument& document, QWidget* parent);
// The interface view over a document whose tree has a "surface" root.
QWidget* makeInterfaceView(const ProseDocument& document, QWidget* parent);

inline constexpr const char* kNoRootText = "The output has no supported presentation root.";
inline constexpr const char* kSceneHint = "Drag to pan • scroll or pinch to zoom";

// Built once per document: a different document needs a new body.
class DocumentBody : public QWidget {
  Q_OBJECT

 public:
  DocumentBody(ProseDocumentPtr document, QWidget* parent = nullptr);
  const ProseDocumentPtr& document() const noexcept { return document_; }

 private:
  ProseDocumentPtr document_;
};

class SubjectTabs : public QWidget {
  Q_OBJECT

 public:
  SubjectTabs(ProseDocumentPtr document, QWidget* parent = nullptr);
  size_t selected() const noexcept { return selected_; }
  void select(size_t index);

 private:
  void showSelected();

  ProseDocumentPtr document_;
  size_t selected_ = 0;
  QListWidget* list_ = nullptr;
  QWidget* current_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace velmar::viewer

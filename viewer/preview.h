// DocumentPreview: the read-only preview screen over one notation source.
// On the interface thread it reads the vocabulary assets and the default
// presentation (through a text cache kept for the program's life) and
// picks the vocabularies the source needs; one background worker then
// parses, chooses views, renders and checks, with its inputs copied in and
// the finished ProseDocument copied out. The page shows a progress
// indicator, the failure sentence, or the DocumentBody. The load runs once
// for the page's life; a changed item needs a new preview.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>

#include "viewer/prose_document.h"

class QVBoxLayout;

namespace platform {
class Worker;
}

namespace velmar::viewer {

inline constexpr const char* kPreviewTitle = "Tavrel preview";
inline constexpr const char* kCouldNotDraw = "The existing Wendlet viewer could not draw this document: ";

class DocumentPreview : public QWidget {
  Q_OBJECT

 public:
  // `assetFolder` holds "tavrel-default.tvrl" and "vocab/".
  DocumentPreview(std::string source, QString assetFolder, QWidget* parent = nullptr);
  ~DocumentPreview() override;

  const std::string& source() const noexcept { return source_; }
  bool pending() const noexcept { return !document_ && !failure_; }
  const ProseDocumentPtr& document() const noexcept { return document_; }
  const std::optional<std::string>& failure() const noexcept { return failure_; }

 signals:
  void loadFinished();

 private:
  void load();
  void settle(ProseDocumentPtr document, std::optional<std::string> failure);
  void showBody();

  std::string source_;
  QString assetFolder_;
  ProseDocumentPtr document_;
  std::optional<std::string> failure_;
  std::shared_ptr<platform::Worker> worker_;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
};

// The preview pushed as a page over `over`: a window-sized modal dialog
// titled "Tavrel preview" that closes with its close button or Escape.
QDialog* openPreview(QWidget* over, std::string source, QString assetFolder);

}  // namespace velmar::viewer

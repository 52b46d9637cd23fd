#include <QtWidgets/QLabel>

#include "viewer/document_body.h"

namespace velmar::viewer {

namespace {

QWidget* centredLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

QWidget* makeProseReader(const ProseDocument&, QWidget* parent) {
  return centredLabel("The reading view of this document is not available in this build.", parent);
}

QWidget* makeInterfaceView(const ProseDocument&, QWidget* parent) {
  return centredLabel("The interface view of this document is not available in this build.", parent);
}

}  // namespace velmar::viewer

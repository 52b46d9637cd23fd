/*
 * Stands in for both views with a centred label saying the view is not available; the document
 * argument is ignored, and the label belongs to the given parent.
 */
#include <QtWidgets/QLabel>

#include "viewer/document_body.h"

namespace velmar::viewer {

QWidget* makeProseReader(const ProseDocument&, QWidget* parent) {
  auto* label = new QLabel("The reading view of this document is not available in this build.", parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QWidget* makeInterfaceView(const ProseDocument&, QWidget* parent) {
  auto* label = new QLabel("The interface view of this document is not available in this build.", parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace velmar::viewer

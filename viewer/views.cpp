// The document body's two reading views: the prose reader over the
// document's expanded spelling and the interface view over its output.
#include "viewer/document_body.h"
#include "viewer/interface_view.h"
#include "viewer/prose_reader.h"

namespace velmar::viewer {

QWidget* makeProseReader(const ProseDocument& document, QWidget* parent) {
  // The body keeps the document as long as the reader lives.
  return new ProseReader(document.readable(), [d = &document] { return QString::fromStdString(d->output()); }, parent);
}

QWidget* makeInterfaceView(const ProseDocument& document, QWidget* parent) {
  return new InterfaceView(document.tree(), parent);
}

}  // namespace velmar::viewer

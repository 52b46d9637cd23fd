// The one-by-one batch of a store without a batched write of its own.
#include "storage/workspace_store.h"

#include <QtCore/QList>

#include <utility>

namespace storage {

QFuture<std::vector<std::string>> WorkspaceStore::writeBatch(std::vector<BatchWrite> writes) {
  QList<QFuture<std::string>> asked;
  for (BatchWrite& w : writes) asked.push_back(write(w.id, w.source, w.expectedRevision));
  return QtFuture::whenAll(asked.begin(), asked.end()).then([](const QList<QFuture<std::string>>& done) {
    std::vector<std::string> revisions;
    for (const QFuture<std::string>& one : done) revisions.push_back(one.result());
    return revisions;
  });
}

}  // namespace storage

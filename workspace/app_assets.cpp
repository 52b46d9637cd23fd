/*
 * Prefers an asset beside the executable and otherwise returns its path under the compiled-in
 * directory, without checking that it exists there.
 */
#include "workspace/app_assets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace workspace {

std::string assetPath(const std::string& name) {
  QString beside = QCoreApplication::applicationDirPath() + "/assets/" + QString::fromStdString(name);
  if (QFileInfo::exists(beside)) return beside.toStdString();
  return std::string(VELMAR_ASSET_DIR) + "/" + name;
}

}  // namespace workspace

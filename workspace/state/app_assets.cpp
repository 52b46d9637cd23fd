#include "workspace/state/app_assets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace workspace {

std::string assetPath(const std::string& name) {
  QString beside = QCoreApplication::applicationDirPath() + "/assets/" + QString::fromStdString(name);
  if (QFileInfo::exists(beside)) return beside.toStdString();
  // Appended step by step: GCC 12 warns falsely (array-bounds) on a + b + c here.
  std::string path = VELMAR_ASSET_DIR;
  path += '/';
  path += name;
  return path;
}

}  // namespace workspace

// The program's read-only assets: the folder "assets" beside the executable,
// else the one the build made.
#pragma once

#include <string>

namespace workspace {

// The file of one asset, by its name below "assets/".
std::string assetPath(const std::string& name);

}  // namespace workspace

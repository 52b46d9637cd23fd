#include "workspace/app_task.h"

#include "workspace/store_async.h"

namespace workspace {

Failure currentFailure() {
  try {
    throw;
  } catch (const std::exception& e) {
    return storeFailure(e);
  }
  return Failure::state("Unknown failure");
}

}  // namespace workspace

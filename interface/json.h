// The full JSON header, for sources that build or inspect values.
#pragma once

#include <nlohmann/json.hpp>

#include "interface/values.h"

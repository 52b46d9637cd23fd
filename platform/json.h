// The full JSON header, for sources that build or inspect values.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/json_value.h"

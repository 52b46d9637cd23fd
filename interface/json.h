// The full JSON header, for sources that build or inspect values.
#pragma once

#include "interface/values.h"
#include "platform/json.h"

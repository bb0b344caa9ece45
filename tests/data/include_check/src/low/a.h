// A lower module reaching up.
#pragma once
#include <vector>
#include "high/b.h"

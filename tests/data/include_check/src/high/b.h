// Allowed: down to low, and the library.
#pragma once
#include "low/a.h"
#include <SDL2/SDL.h>

// A library the lower module may not use.
#include <SDL2/SDL_timer.h>
#include "a.h"

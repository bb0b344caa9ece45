// games/game_classes: installs the two game effects in the factory table.
#pragma once

// Fills the factory rows of the game effects (called once at start-up, and by tests).
void RegisterGameClasses();

// effects/effect_classes: installs the effect classes of this module in the factory table.
#pragma once

// Fills the factory rows of every effect class this module defines (called once at start-up,
// and by tests that load timelines naming these types).
void RegisterEffectClasses();

// platform/fx/effect_rewrites: the second step of the effect-file front end.
//
// The HLSL compiler reads effect code in its Direct3D 9 compatible mode, but a few
// constructs that the Direct3D 9 compiler took it rejects or reads differently. Each pass
// here finds one of them in the tokens of a ParsedEffect (effect_parse.h) and adds the
// edits that write it the way the compiler takes, with the same meaning; a few also fix
// what the declarations of the EffectSource say (sampler types, the entry points'
// prologue). ApplyRewrites runs them all, in the order they must run.
#pragma once

#include "platform/fx/effect_parse.h"
#include "platform/fx/effect_source.h"

namespace fx {

// Runs every pass, in order (the list is ApplyRewrites in effect_rewrites.cpp, each pass
// a function with a comment on what it rewrites and why).
void ApplyRewrites(ParsedEffect& pe, EffectSource& src);

}  // namespace fx

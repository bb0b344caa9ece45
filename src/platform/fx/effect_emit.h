// platform/fx/effect_emit: the third step of the effect-file front end.
//
// The HLSL for the compiler is the preprocessed text with every edit of the parse and the
// rewrite steps applied. An edit's range is blanked, not cut: its newlines and its
// preprocessor directives (`#line`) stay where they were, and the edit's text goes at the
// range's start, so every line the compiler names is the line the author wrote.
#pragma once

#include <string>

#include "platform/fx/effect_parse.h"
#include "platform/fx/effect_source.h"

namespace fx {

// The plain HLSL of a parsed and rewritten effect. Sampler declarations are written last,
// with the types the rewrites gave them; the edits are sorted in place.
std::string EmitHlsl(ParsedEffect& pe, const EffectSource& src);

}  // namespace fx

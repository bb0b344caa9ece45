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

// Every pass below, in order.
void ApplyRewrites(ParsedEffect& pe, EffectSource& src);

// `uniform` dropped from function parameters (bodies may write them).
void DropUniformParameters(ParsedEffect& pe, EffectSource& src);
// A plain `sampler` typed from the texture functions that read it, or else its texture.
void FixSamplerTypes(ParsedEffect& pe, EffectSource& src);
// A sampler handed to a shader-model-4 texture's Sample call declared a SamplerState.
void FixSampledObjects(ParsedEffect& pe, EffectSource& src);
// `(float[4])v` read as the list of the vector's components.
void RewriteArrayCasts(ParsedEffect& pe, EffectSource& src);
// `float3(c.xyz) = v;` and `(float3)c = v;` with the variable on the left.
void RewriteLvalueConstructors(ParsedEffect& pe, EffectSource& src);
// Flat brace initialisers of local aggregates regrouped by element.
void RegroupLocalInitialisers(ParsedEffect& pe, EffectSource& src);
// `float4(a, b) = v;` as one assignment per variable.
void RewriteLvalueLists(ParsedEffect& pe, EffectSource& src);
// Matrix swizzles of several elements (`m._41_42_43`) as vectors of the elements.
void RewriteMatrixSwizzles(ParsedEffect& pe, EffectSource& src);
// `lerp` of two matrices as the element-wise blend.
void RewriteMatrixLerps(ParsedEffect& pe, EffectSource& src);
// Parameters that function bodies write, given a per-invocation copy.
void RewriteWrittenGlobals(ParsedEffect& pe, EffectSource& src);
// A `half` overload of a function that also has the `float` one removed.
void MergeHalfOverloads(ParsedEffect& pe, EffectSource& src);

}  // namespace fx

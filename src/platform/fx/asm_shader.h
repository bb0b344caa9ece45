// platform/fx/asm_shader: Direct3D 9 assembly shaders translated to HLSL.
//
// Effect files keep fallback techniques written in shader assembly (`asm { ps_1_1 ... }`).
// This translator reads vs_1_1 to vs_3_0 and ps_1_1 to ps_3_0 text and writes an HLSL
// entry point that computes the same registers: inputs and outputs by semantic (declared
// with dcl_* or implied by the version's fixed registers), constants from `def`, from the
// pass's *ShaderConstant states or from parameters declared with register(cN), textures
// through the effect's samplers by stage; integer and boolean constants, rep/loop/if/break,
// subroutines (inlined), relative constant addressing and the ps_1_x texture-address
// instructions, and the predicate register. A few rare forms (a predicated texkill, say)
// have no translation: such a shader is refused with the instruction named, and only its
// technique is lost.
#pragma once

#include <string>

#include "platform/fx/effect_source.h"

namespace fx {

// Samplers of device stages no effect sampler is bound to are named this plus the stage.
constexpr const char* kAsmStageSampler = "dp_asm_stage";

// True when `binding` is not assembly or translates; otherwise false with the reason.
bool CheckAsm(const ShaderBinding& binding, std::string* why);

// Appends the HLSL of an assembly binding to `hlsl` and names its entry point.
bool TranslateAsm(const ShaderBinding& binding, const EffectSource& source, std::string* hlsl, std::string* entry,
                  std::string* error);

}  // namespace fx

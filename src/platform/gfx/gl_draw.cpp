// platform/gfx/gl_draw: bringing GL to the requested state, clears and draws.
#include <algorithm>
#include <cstring>

#include "platform/gfx/gl_device.h"
#include "platform/gfx/gl_device_impl.h"
#include "platform/gfx/gl_fixed_function.h"
#include "platform/os/debug.h"

namespace gfx {

// ---- framebuffers -------------------------------------------------------------------------

GLuint GlDevice::Impl::FramebufferFor(const FramebufferKey& key) {
  // Each combination of attachments is built once and then found here by its GL names. An entry
  // stays until ForgetFramebuffersUsing drops it, so a texture or renderbuffer must not be deleted
  // while a key still holds its name.
  auto it = framebuffers.find(key);
  if (it != framebuffers.end()) return it->second;
  GLuint fb = 0;
  glCreateFramebuffers(1, &fb);
  GLenum draw[kMaxRenderTargets];
  int count = 0;
  // The draw list keeps the holes between targets. With slots 0 and 2 in use it becomes attachment
  // 0, GL_NONE, attachment 2, and count is 3, so fragment output 2 still lands in slot 2. With
  // depth alone count stays 0 and no colour is drawn.
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    if (key.color[i]) {
      glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0 + i, key.color[i], 0);
      draw[i] = GL_COLOR_ATTACHMENT0 + i;
      count = i + 1;
    } else {
      draw[i] = GL_NONE;
    }
  }
  glNamedFramebufferDrawBuffers(fb, count, draw);
  if (key.depth) glNamedFramebufferRenderbuffer(fb, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, key.depth);
  // An incomplete framebuffer is reported but cached like the others, so the message appears once
  // for a combination and not at each bind.
  GLenum status = glCheckNamedFramebufferStatus(fb, GL_DRAW_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) os::DebugPrintf("gfx: framebuffer incomplete (0x%X)\n", status);
  framebuffers[key] = fb;
  return fb;
}

// GL hands deleted names out again, so a cached framebuffer left under an old name would be found
// for an unrelated new texture. The name is compared with both colour and depth entries; a match
// in the wrong namespace merely costs a rebuild. Name 0 marks an empty slot in the keys and must
// not be passed.
void GlDevice::Impl::ForgetFramebuffersUsing(GLuint name) {
  for (auto it = framebuffers.begin(); it != framebuffers.end();) {
    const FramebufferKey& k = it->first;
    bool uses = k.depth == name || std::find(k.color.begin(), k.color.end(), name) != k.color.end();
    if (uses) {
      // Deleting the bound framebuffer makes GL fall back to framebuffer 0, and its name may come
      // back for a new one. The impossible value ~0u makes the next BindFramebuffer bind for real.
      if (gl.drawFramebuffer == it->second) gl.drawFramebuffer = ~0u;
      glDeleteFramebuffers(1, &it->second);
      it = framebuffers.erase(it);
    } else {
      ++it;
    }
  }
}

void GlDevice::BindFramebuffer(bool srgb) {
  Impl& d = *impl_;
  FramebufferKey key;
  // The sRGB choice changes the colour name and with it the key, so one set of targets can have
  // two framebuffers, one linear and one sRGB. An empty slot is 0.
  for (int i = 0; i < kMaxRenderTargets; ++i) key.color[i] = flushed_.targets[i] ? SurfaceName(flushed_.targets[i].id, srgb) : 0;
  // Colour and depth names come from different GL namespaces (textures, renderbuffers), so a
  // depth renderbuffer never collides with a colour texture in the key's meaning.
  key.depth = flushed_.depth ? SurfaceName(flushed_.depth.id, false) : 0;
  GLuint fb = d.FramebufferFor(key);
  if (d.gl.drawFramebuffer != fb) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
    d.gl.drawFramebuffer = fb;
    ++d.glCalls;
  }
}

// ---- state --------------------------------------------------------------------------------

void GlDevice::ApplyViewport() {
  Impl& d = *impl_;
  const Viewport& vp = flushed_.viewport;
  GLint v[4] = {static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLint>(vp.width),
                static_cast<GLint>(vp.height)};
  if (!std::equal(v, v + 4, d.gl.viewport)) {
    // With the upper-left origin, window y counts rows from the top, as the viewport does.
    glViewport(v[0], v[1], v[2], v[3]);
    std::copy(v, v + 4, d.gl.viewport);
    ++d.glCalls;
  }
  // The depth range has its own comparison, so a viewport that differs just in minZ or maxZ does
  // not send the rectangle again.
  if (d.gl.depthRange[0] != vp.minZ || d.gl.depthRange[1] != vp.maxZ) {
    glDepthRangef(vp.minZ, vp.maxZ);
    d.gl.depthRange[0] = vp.minZ;
    d.gl.depthRange[1] = vp.maxZ;
    ++d.glCalls;
  }
}

// Both the state application and DoClear go through here, which keeps the shadow right for either.
// The box is sent only while the test is on; one that changes while it is off is compared, and
// sent if needed, when the test is next turned on.
void GlDevice::Impl::SetScissorGl(bool on, const GLint box[4]) {
  if (gl.scissor != static_cast<int>(on)) {
    on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    gl.scissor = on;
    ++glCalls;
  }
  if (on && !std::equal(box, box + 4, gl.scissorBox)) {
    glScissor(box[0], box[1], box[2], box[3]);
    std::copy(box, box + 4, gl.scissorBox);
    ++glCalls;
  }
}

void GlDevice::ApplyColorMask() {
  Impl& d = *impl_;
  // Bits 0 to 3 are red, green, blue and alpha, in the order glColorMaski takes them.
  uint32_t mask = flushed_.RenderStateValue(RenderState::ColorWriteEnable) & 0xF;
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    uint32_t m = mask;
    // A target without alpha keeps the 1 it was made with.
    const SurfaceRec* s = flushed_.targets[i] ? FindSurface(flushed_.targets[i]) : nullptr;
    // Dropping bit 3 turns a full mask of 0xF into 0x7. The result depends on the target's format,
    // which is why DoApply runs this when the targets change and not just for render states.
    if (s && s->format == Format::X8R8G8B8) m &= 0x7;
    if (m != d.gl.colorMask[i]) {
      glColorMaski(static_cast<GLuint>(i), m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
      d.gl.colorMask[i] = m;
      ++d.glCalls;
    }
  }
}

void GlDevice::ApplyRasterState() {
  Impl& d = *impl_;
  GlShadow& gl = d.gl;
  const DeviceState& s = flushed_;
  // The on/off shadows start at -1, which equals neither 0 nor 1, so the first request reaches GL
  // whatever it is.
  auto flag = [&](int* shadow, bool want, GLenum cap) {
    if (*shadow != static_cast<int>(want)) {
      want ? glEnable(cap) : glDisable(cap);
      *shadow = want;
      ++d.glCalls;
    }
  };
  // Blending.
  bool blend = s.RenderStateValue(RenderState::AlphaBlendEnable) != 0;
  flag(&gl.blend, blend, GL_BLEND);
  // Factors, equations and the constant colour are left alone while blending is off. The shadow
  // records what GL holds, not what was asked for, so the comparison is still right when blending
  // comes back.
  if (blend) {
    GLenum src = BlendFactor(s.RenderStateValue(RenderState::SrcBlend));
    GLenum dst = BlendFactor(s.RenderStateValue(RenderState::DestBlend));
    GLenum eq = BlendEquation(s.RenderStateValue(RenderState::BlendOp));
    // Alpha follows the colour operation unless separate alpha blending is enabled.
    GLenum srcA = src, dstA = dst, eqA = eq;
    if (s.RenderStateValue(RenderState::SeparateAlphaBlendEnable)) {
      srcA = BlendFactor(s.RenderStateValue(RenderState::SrcBlendAlpha));
      dstA = BlendFactor(s.RenderStateValue(RenderState::DestBlendAlpha));
      eqA = BlendEquation(s.RenderStateValue(RenderState::BlendOpAlpha));
    }
    if (src != gl.blendSrc || dst != gl.blendDst || srcA != gl.blendSrcA || dstA != gl.blendDstA) {
      glBlendFuncSeparate(src, dst, srcA, dstA);
      gl.blendSrc = src;
      gl.blendDst = dst;
      gl.blendSrcA = srcA;
      gl.blendDstA = dstA;
      ++d.glCalls;
    }
    if (eq != gl.eq || eqA != gl.eqA) {
      glBlendEquationSeparate(eq, eqA);
      gl.eq = eq;
      gl.eqA = eqA;
      ++d.glCalls;
    }
    uint32_t bf = s.RenderStateValue(RenderState::BlendFactor);
    // Zero is a legitimate blend colour and also the shadow's starting value, so a separate flag
    // tells "never sent" from "sent as 0".
    if (!gl.blendColorValid || bf != gl.blendColor) {
      float c[4];
      ColorToFloats(bf, c);
      glBlendColor(c[0], c[1], c[2], c[3]);
      gl.blendColor = bf;
      gl.blendColorValid = true;
      ++d.glCalls;
    }
  }
  // Depth. GL skips depth writes when the test is off, exactly as Z disabled does.
  bool depthTest = s.RenderStateValue(RenderState::ZEnable) != kZFalse;
  flag(&gl.depthTest, depthTest, GL_DEPTH_TEST);
  int depthMask = s.RenderStateValue(RenderState::ZWriteEnable) != 0;
  if (gl.depthMask != depthMask) {
    glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    gl.depthMask = depthMask;
    ++d.glCalls;
  }
  GLenum zf = CompareFunc(s.RenderStateValue(RenderState::ZFunc));
  // The function is sent only while the test is on. The shadow starts at 0, which is no GL
  // comparison function, so the first one needed gets through.
  if (depthTest && zf != gl.depthFunc) {
    glDepthFunc(zf);
    gl.depthFunc = zf;
    ++d.glCalls;
  }
  // Culling: front faces are the screen-clockwise ones (see glFrontFace in Init).
  uint32_t cull = s.RenderStateValue(RenderState::CullMode);
  bool culling = cull == static_cast<uint32_t>(Cull::CW) || cull == static_cast<uint32_t>(Cull::CCW);
  flag(&gl.cull, culling, GL_CULL_FACE);
  if (culling) {
    // Since clockwise faces are GL's front faces, culling counter-clockwise ones means culling
    // GL_BACK, and culling clockwise ones means GL_FRONT.
    GLenum face = cull == static_cast<uint32_t>(Cull::CCW) ? GL_BACK : GL_FRONT;
    if (face != gl.cullFace) {
      glCullFace(face);
      gl.cullFace = face;
      ++d.glCalls;
    }
  }
  uint32_t fill = s.RenderStateValue(RenderState::FillMode);
  // A fill value other than point or wireframe is drawn solid.
  GLenum mode = fill == static_cast<uint32_t>(Fill::Point)       ? GL_POINT
                : fill == static_cast<uint32_t>(Fill::Wireframe) ? GL_LINE
                                                                  : GL_FILL;
  if (mode != gl.polygonMode) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    gl.polygonMode = mode;
    ++d.glCalls;
  }
  // Stencil.
  bool stencil = s.RenderStateValue(RenderState::StencilEnable) != 0;
  flag(&gl.stencil, stencil, GL_STENCIL_TEST);
  if (stencil) {
    GLenum func = CompareFunc(s.RenderStateValue(RenderState::StencilFunc));
    GLint ref = static_cast<GLint>(s.RenderStateValue(RenderState::StencilRef));
    GLuint m = s.RenderStateValue(RenderState::StencilMask);
    GLenum f = StencilOperation(s.RenderStateValue(RenderState::StencilFail));
    GLenum zf2 = StencilOperation(s.RenderStateValue(RenderState::StencilZFail));
    GLenum p = StencilOperation(s.RenderStateValue(RenderState::StencilPass));
    GLuint wm = s.RenderStateValue(RenderState::StencilWriteMask);
    // The function, the operations and the write mask are compared as three groups, each with its
    // own GL call. DoClear may clear stencilValid, and then the three are all sent again whatever
    // the shadow says. The flag is therefore set only after the last group.
    if (!gl.stencilValid || func != gl.stencilFunc || ref != gl.stencilRef || m != gl.stencilMask) {
      glStencilFunc(func, ref, m);
      ++d.glCalls;
    }
    if (!gl.stencilValid || f != gl.sFail || zf2 != gl.sZFail || p != gl.sPass) {
      glStencilOp(f, zf2, p);
      ++d.glCalls;
    }
    if (!gl.stencilValid || wm != gl.stencilWriteMask) {
      glStencilMask(wm);
      ++d.glCalls;
    }
    gl.stencilFunc = func;
    gl.stencilRef = ref;
    gl.stencilMask = m;
    gl.sFail = f;
    gl.sZFail = zf2;
    gl.sPass = p;
    gl.stencilWriteMask = wm;
    gl.stencilValid = true;
  }
  // Depth bias: the classic bias is in depth units, GL's "units" are steps of a 24-bit buffer.
  float slope = BitsToFloat(s.RenderStateValue(RenderState::SlopeScaleDepthBias));
  float bias = BitsToFloat(s.RenderStateValue(RenderState::DepthBias));
  bool offset = slope != 0.0f || bias != 0.0f;
  flag(&gl.polygonOffset, offset, GL_POLYGON_OFFSET_FILL);
  if (offset && (slope != gl.offset[0] || bias != gl.offset[1])) {
    // The factor is 2^24 - 1: a bias of 0.0001 becomes about 1678 units. The shadow keeps the
    // unscaled bias, which is what the test above compares.
    glPolygonOffset(slope, bias * 16777215.0f);
    gl.offset[0] = slope;
    gl.offset[1] = bias;
    ++d.glCalls;
  }
}

// Nothing is compared here: the nine parameters are all sent at each call. DoApply keeps this
// cheap by calling it just for the units whose sampler state changed.
void GlDevice::ApplySampler(int i) {
  Impl& d = *impl_;
  GLuint sm = d.samplers[i];
  const DeviceState& s = flushed_;
  uint32_t minF = s.SamplerStateValue(i, SamplerState::MinFilter);
  uint32_t magF = s.SamplerStateValue(i, SamplerState::MagFilter);
  uint32_t mipF = s.SamplerStateValue(i, SamplerState::MipFilter);
  // Filter values from Linear upwards count as linear, and Point and below as nearest.
  bool minLinear = minF >= static_cast<uint32_t>(Filter::Linear);
  GLenum minGl;
  // Without a mip filter the plain GL filters are used, which read the base level alone. Otherwise
  // the first half of the GL name comes from the minification filter and the second from the mip
  // filter.
  if (mipF == static_cast<uint32_t>(Filter::None))
    minGl = minLinear ? GL_LINEAR : GL_NEAREST;
  else if (mipF == static_cast<uint32_t>(Filter::Point))
    minGl = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else
    minGl = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minGl));
  glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magF >= static_cast<uint32_t>(Filter::Linear) ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s.SamplerStateValue(i, SamplerState::AddressU))));
  glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s.SamplerStateValue(i, SamplerState::AddressV))));
  glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(s.SamplerStateValue(i, SamplerState::AddressW))));
  float border[4];
  ColorToFloats(s.SamplerStateValue(i, SamplerState::BorderColor), border);
  glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
  glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, BitsToFloat(s.SamplerStateValue(i, SamplerState::MipMapLodBias)));
  // MaxMipLevel is the index of the most detailed level allowed, so it becomes GL's lower LOD
  // limit. With mipmapping on, a value of 2 keeps levels 0 and 1 from being sampled.
  glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, static_cast<float>(s.SamplerStateValue(i, SamplerState::MaxMipLevel)));
  // Anisotropy applies if either filter asks for it. The floor of 1 is needed because GL rejects
  // smaller values.
  float aniso = minF == static_cast<uint32_t>(Filter::Anisotropic) || magF == static_cast<uint32_t>(Filter::Anisotropic)
                    ? static_cast<float>(std::max(1u, s.SamplerStateValue(i, SamplerState::MaxAnisotropy)))
                    : 1.0f;
  glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY, aniso);
  d.glCalls += 9;
}

void GlDevice::ApplyTexture(int i) {
  Impl& d = *impl_;
  GLuint name = 0;
  TextureHandle t = flushed_.textures[i];
  // A null handle, or one whose texture is not in the table, leaves the name at 0 and unbinds the
  // unit. The sRGB switch is a sampler state but selects another GL name, so a sampler change
  // alone can change the binding.
  if (t && impl_->textures.count(t.id))
    name = flushed_.SamplerStateValue(i, SamplerState::SrgbTexture) ? SrgbView(t.id) : d.textures.at(t.id).name;
  if (d.gl.textures[i] != name) {
    glBindTextureUnit(i, name);
    d.gl.textures[i] = name;
    ++d.glCalls;
  }
}

// The built-in program's stage set-up in force, as its uniforms carry it: colour and alpha
// operations with their arguments per stage, then the stages reading coordinate set 1, the
// stages writing TEMP and the stages with a texture bound.
FixedStageKey GlDevice::FixedStageSetUp() const {
  const Impl& d = *impl_;
  // The key must start at zero, because the last three entries are built by setting single bits.
  FixedStageKey k{};
  int& texCoordSets = k[8 * kFixedStages];
  int& tempResults = k[8 * kFixedStages + 1];
  int& mask = k[8 * kFixedStages + 2];
  for (int st = 0; st < kFixedStages; ++st) {
    auto v = [&](StageState ss) { return static_cast<int>(flushed_.StageStateValue(st, ss)); };
    // With four stages the colour entries take 0 to 15, the alpha entries 16 to 31 and the bit
    // sets 32 to 34. Stage 2 thus has its first colour argument at 2 * 4 + 1 = 9 and its alpha
    // operation at 16 + 2 * 4 = 24. ChooseFixedProgram and ApplyFixedStageUniforms rely on the
    // same layout.
    int* c = &k[st * 4];
    int* a = &k[4 * kFixedStages + st * 4];
    c[0] = v(StageState::ColorOp);
    c[1] = v(StageState::ColorArg1);
    c[2] = v(StageState::ColorArg2);
    c[3] = v(StageState::ColorArg0);
    a[0] = v(StageState::AlphaOp);
    a[1] = v(StageState::AlphaArg1);
    a[2] = v(StageState::AlphaArg2);
    a[3] = v(StageState::AlphaArg0);
    // The coordinate set is in the low 16 bits; higher bits are ignored here. An index other than
    // 1 leaves the stage's bit clear.
    if ((v(StageState::TexCoordIndex) & 0xFFFF) == 1) texCoordSets |= 1 << st;
    if ((v(StageState::ResultArg) & 15) == static_cast<int>(kArgTemp)) tempResults |= 1 << st;
    // This is the same test ApplyTexture makes, so a bit is set exactly for the stages that get a
    // texture and not name 0.
    if (flushed_.textures[st] && d.textures.count(flushed_.textures[st].id)) mask |= 1 << st;
  }
  return k;
}

// The form of the built-in program for this stage set-up: a specialised copy, made at its
// first use, or the generic one once enough set-ups have been seen (or a copy does not build).
void GlDevice::ChooseFixedProgram(const FixedStageKey& setUp) {
  Impl& d = *impl_;
  auto it = d.fixedVariants.find(setUp);
  // A set-up first seen when the table is full is not stored. It misses the lookup each time and
  // falls through to the generic form below, while the set-ups already stored keep their copies.
  if (it == d.fixedVariants.end() && d.fixedVariants.size() < Impl::kMaxFixedVariants) {
    // Writes four stages of the key as a GLSL array constructor. Entries beginning 4, 2, 0, 1 give
    // "ivec4[4](ivec4(4, 2, 0, 1), ivec4(...", with the remaining stages following.
    auto ivec4s = [&](int first) {
      std::string t = "ivec4[" + std::to_string(kFixedStages) + "](";
      for (int st = 0; st < kFixedStages; ++st) {
        const int* v = &setUp[first + st * 4];
        t += (st ? ", ivec4(" : "ivec4(") + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
             std::to_string(v[2]) + ", " + std::to_string(v[3]) + ")";
      }
      return t + ")";
    };
    const std::string stages = std::to_string(kFixedStages);
    std::string fs = FixedFunctionFragmentGlsl();
    bool complete = true;  // every uniform of the set-up found and made a constant
    // The search is for the exact declaration text, spaces included, so these strings and the
    // declarations in the fixed-function fragment source must be changed together. A miss clears
    // complete, and the set-up then draws with the generic form.
    auto replace = [&](const std::string& from, const std::string& to) {
      size_t at = fs.find(from);
      if (at == std::string::npos) complete = false;
      else fs.replace(at, from.size(), to);
    };
    replace("uniform ivec4 dp_ColorOps[" + stages + "];",
            "const ivec4 dp_ColorOps[" + stages + "] = " + ivec4s(0) + ";");
    replace("uniform ivec4 dp_AlphaOps[" + stages + "];",
            "const ivec4 dp_AlphaOps[" + stages + "] = " + ivec4s(4 * kFixedStages) + ";");
    replace("uniform int dp_TexCoordSets;", "const int dp_TexCoordSets = " + std::to_string(setUp[8 * kFixedStages]) + ";");
    replace("uniform int dp_TempResults;", "const int dp_TempResults = " + std::to_string(setUp[8 * kFixedStages + 1]) + ";");
    replace("uniform int dp_TextureMask;", "const int dp_TextureMask = " + std::to_string(setUp[8 * kFixedStages + 2]) + ";");
    auto variant = std::make_unique<Impl::FixedVariant>();
    // This text is what gets printed when a declaration was not found, since MakeFixedProgram is
    // then not called and cannot supply a log.
    std::string log = "a uniform of the stage set-up is not declared as expected";
    if (!complete || !d.MakeFixedProgram(fs, "fixed function (specialised)", &variant->program, &variant->ff, &log)) {
      // Kept as an empty entry, so the set-up is not built again at every draw.
      os::DebugPrintf("built-in program: a specialised copy did not build, the generic one draws: %s\n", log.c_str());
      variant.reset();
    }
    // A failed build is stored as null and takes one of the kMaxFixedVariants places like a
    // working one.
    it = d.fixedVariants.emplace(setUp, std::move(variant)).first;
  }
  if (it != d.fixedVariants.end() && it->second) {
    // The program and its uniform cache switch together. Uniform values belong to the GL program
    // object, so comparing against another form's cache would leave stale values in this one.
    d.fixedCurrent = &it->second->program;
    d.ffCurrent = &it->second->ff;
  } else {
    d.fixedCurrent = &d.fixedProgram;
    d.ffCurrent = &d.ff;
  }
}

void GlDevice::ApplyProgramUniforms() {
  Impl& d = *impl_;
  FixedStageKey setUp{};
  if (!flushed_.program) {
    // The choice must come before fixedCurrent is read below, because the set-up in force may need
    // another form than the last draw did. DoDraw and ApplyVertexInput later use the form chosen
    // here.
    setUp = FixedStageSetUp();
    ChooseFixedProgram(setUp);
  }
  GlProgram* p = d.fixedCurrent;
  if (flushed_.program) p = &d.programs.at(flushed_.program.id);
  if (d.gl.program != p->name) {
    glUseProgram(p->name);
    d.gl.program = p->name;
    ++d.glCalls;
  }
  // Pixel centres at integer coordinates; see kShiftX in gl_device_impl.h.
  const Viewport& vp = flushed_.viewport;
  // One pixel is 2 / size in normalised coordinates. A viewport of 800 by 600 gives 2 * 0.5 / 800
  // = 0.00125 and -2 * 0.49609375 / 600, about -0.00165; y is negative because the shift is
  // downwards while y grows upwards there. An empty viewport gives 0 instead of a division by
  // zero.
  float off[2] = {vp.width ? 2.0f * kShiftX / vp.width : 0.0f, vp.height ? -2.0f * kShiftY / vp.height : 0.0f};
  if (p->pixelOffset >= 0 && (off[0] != p->lastOffset[0] || off[1] != p->lastOffset[1])) {
    glProgramUniform2f(p->name, p->pixelOffset, off[0], off[1]);
    p->lastOffset[0] = off[0];
    p->lastOffset[1] = off[1];
    ++d.glCalls;
  }
  // The first value is the comparison function, or 0 while the test is off. The second is the
  // reference on a 0 to 255 scale, cut to its low byte: 0x180 is sent as 128.
  float at[2] = {0.0f, static_cast<float>(flushed_.RenderStateValue(RenderState::AlphaRef) & 0xFF)};
  if (flushed_.RenderStateValue(RenderState::AlphaTestEnable))
    at[0] = static_cast<float>(flushed_.RenderStateValue(RenderState::AlphaFunc));
  if (p->alphaTest >= 0 && (at[0] != p->lastAlphaTest[0] || at[1] != p->lastAlphaTest[1])) {
    glProgramUniform2f(p->name, p->alphaTest, at[0], at[1]);
    p->lastAlphaTest[0] = at[0];
    p->lastAlphaTest[1] = at[1];
    ++d.glCalls;
  }
  if (p->fog >= 0 || p->fogColor >= 0) {
    auto f32 = [&](RenderState s) { return BitsToFloat(flushed_.RenderStateValue(s)); };
    // The table mode wins; with neither mode the vertex stage's own factor is used.
    auto byDepth = [](uint32_t m) {
      return m >= static_cast<uint32_t>(FogMode::Exp) && m <= static_cast<uint32_t>(FogMode::Linear);
    };
    uint32_t table = flushed_.RenderStateValue(RenderState::FogTableMode);
    uint32_t vertex = flushed_.RenderStateValue(RenderState::FogVertexMode);
    // Fog off wins over both modes. With fog on, a table or vertex mode between Exp and Linear is
    // taken as it is, and anything else falls to kFogVertexFactor.
    uint32_t mode = !flushed_.RenderStateValue(RenderState::FogEnable) ? static_cast<uint32_t>(FogMode::None)
                    : byDepth(table)                                    ? table
                    : byDepth(vertex)                                   ? vertex
                                                                        : kFogVertexFactor;
    uint32_t c = flushed_.RenderStateValue(RenderState::FogColor);
    // The first four values go to one uniform and the last four to the other. The colour is
    // unpacked with red in bits 16 to 23, so 0x00FF8000 becomes 1.0, 0.502, 0.0, and its own top
    // byte is replaced by 1.
    const float fog[8] = {static_cast<float>(mode), f32(RenderState::FogStart), f32(RenderState::FogEnd), f32(RenderState::FogDensity),
                          ((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, 1.0f};
    if (std::memcmp(fog, p->lastFog, sizeof fog) != 0) {
      if (p->fog >= 0) glProgramUniform4fv(p->name, p->fog, 1, fog);
      if (p->fogColor >= 0) glProgramUniform4fv(p->name, p->fogColor, 1, fog + 4);
      std::memcpy(p->lastFog, fog, sizeof fog);
      ++d.glCalls;
    }
  }
  // What follows touches the built-in program's uniforms, which a program of the caller's does not
  // have.
  if (flushed_.program) return;

  // The built-in program's uniforms.
  FixedFunctionUniforms& ff = *d.ffCurrent;
  GLuint n = p->name;
  const std::vector<VertexElement>* els = CurrentElements();
  // One PositionT element is enough to mark the vertices as already transformed. This is why a
  // change of vertex input also makes DoApply run this method.
  int pre = 0;
  if (els)
    for (const auto& e : *els)
      if (e.usage == DeclUsage::PositionT) pre = 1;
  if (pre != ff.lastPretransformed) {
    glProgramUniform1i(n, ff.pretransformed, pre);
    ff.lastPretransformed = pre;
    ++d.glCalls;
  }
  // Transformed vertices need the viewport rectangle in place of the matrix. The matrix is not
  // refreshed meanwhile; its generation stays behind, so it is sent when untransformed vertices
  // are drawn again.
  if (pre) {
    float v[4] = {static_cast<float>(vp.x), static_cast<float>(vp.y), static_cast<float>(vp.width),
                  static_cast<float>(vp.height)};
    if (!std::equal(v, v + 4, ff.lastViewport)) {
      glProgramUniform4fv(n, ff.viewport, 1, v);
      std::copy(v, v + 4, ff.lastViewport);
      ++d.glCalls;
    }
  } else if (ff.wvpGeneration != d.transformGeneration) {
    math::Matrix wvp = flushed_.Transform(TransformType::World) * flushed_.Transform(TransformType::View) *
                       flushed_.Transform(TransformType::Projection);
    glProgramUniformMatrix4fv(n, ff.worldViewProj, 1, GL_FALSE, wvp.data());
    // Each form remembers the generation it last received. A copy that stopped at 5 while the
    // counter went on to 9 gets one matrix when it is next used, not four.
    ff.wvpGeneration = d.transformGeneration;
    ++d.glCalls;
  }
  uint32_t tf = flushed_.RenderStateValue(RenderState::TextureFactor);
  // The flag is needed because a texture factor of 0 is valid and equals the cache's starting
  // value.
  if (!ff.tfactorValid || tf != ff.lastTFactor) {
    float f[4];
    ColorToFloats(tf, f);
    glProgramUniform4fv(n, ff.tfactor, 1, f);
    ff.lastTFactor = tf;
    ff.tfactorValid = true;
    ++d.glCalls;
  }
  // A specialised copy has its stage set-up as constants; only the generic form reads it
  // from uniforms.
  if (d.fixedCurrent == &d.fixedProgram) ApplyFixedStageUniforms(setUp);
}

// Works on the generic program and its own cache directly, so it must be called only when that
// form is the current one.
void GlDevice::ApplyFixedStageUniforms(const FixedStageKey& setUp) {
  Impl& d = *impl_;
  FixedFunctionUniforms& ff = d.ff;
  const GLuint n = d.fixedProgram.name;
  std::array<int, 4 * kFixedStages> c{}, a{};
  std::copy(setUp.begin(), setUp.begin() + 4 * kFixedStages, c.begin());
  std::copy(setUp.begin() + 4 * kFixedStages, setUp.begin() + 8 * kFixedStages, a.begin());
  const int texCoordSets = setUp[8 * kFixedStages];
  const int tempResults = setUp[8 * kFixedStages + 1];
  // A set-up of zeros would match the freshly made cache, so stagesValid forces the first send of
  // both arrays. It is set after the second comparison for that reason. The three bit sets below
  // start at -1, which no set-up produces, and need no flag.
  if (!ff.stagesValid || c != ff.lastColor) {
    glProgramUniform4iv(n, ff.colorOps, kFixedStages, c.data());
    ff.lastColor = c;
    ++d.glCalls;
  }
  if (!ff.stagesValid || a != ff.lastAlpha) {
    glProgramUniform4iv(n, ff.alphaOps, kFixedStages, a.data());
    ff.lastAlpha = a;
    ++d.glCalls;
  }
  ff.stagesValid = true;
  if (tempResults != ff.lastTempResults) {
    glProgramUniform1i(n, ff.tempResults, tempResults);
    ff.lastTempResults = tempResults;
    ++d.glCalls;
  }
  if (texCoordSets != ff.lastTexCoordSets) {
    glProgramUniform1i(n, ff.texCoordSets, texCoordSets);
    ff.lastTexCoordSets = texCoordSets;
    ++d.glCalls;
  }
  const int mask = setUp[8 * kFixedStages + 2];
  if (mask != ff.lastTextureMask) {
    glProgramUniform1i(n, ff.textureMask, mask);
    ff.lastTextureMask = mask;
    ++d.glCalls;
  }
}

// Has two parts: attribute formats, redone only when the declaration or the program changes, and
// stream buffers with their divisors, checked at each draw. It is called from DoDraw because the
// instanced streams and the use of caller memory are known only with the draw call.
void GlDevice::ApplyVertexInput(uint32_t instanceStreams, bool userStream) {
  Impl& d = *impl_;
  const std::vector<VertexElement>* els = CurrentElements();
  const GlProgram& p = flushed_.program ? d.programs.at(flushed_.program.id) : *d.fixedCurrent;
  // Declaration 3 with GL program 7 gives 0x0000000300000007. The program's name is part of the
  // key because a specialised copy of the built-in program is a separate GL program with its own
  // input list.
  uint64_t key = (static_cast<uint64_t>(CurrentDeclId()) << 32) | p.name;
  if (key != d.gl.inputKey) {
    d.gl.inputKey = key;
    std::array<bool, 16> used{};
    for (const auto& in : p.inputs) {
      if (in.location < 0 || in.location >= 16) continue;
      const VertexElement* match = nullptr;
      // The first element with the right usage and index wins. A Position input also accepts a
      // PositionT element, but not the other way round. A declaration must be in force here, as
      // els is dereferenced.
      for (const auto& e : *els) {
        bool sameUsage =
            e.usage == in.usage || (in.usage == DeclUsage::Position && e.usage == DeclUsage::PositionT);
        if (sameUsage && e.usageIndex == in.usageIndex) {
          match = &e;
          break;
        }
      }
      GLuint loc = static_cast<GLuint>(in.location);
      if (match) {
        AttribFormat f = ToGl(match->type);
        glEnableVertexArrayAttrib(d.vao, loc);
        glVertexArrayAttribFormat(d.vao, loc, f.size, f.type, f.normalized, match->offset);
        // The binding index is the stream number, so the loop over streams below can swap buffers
        // without the formats being specified again.
        glVertexArrayAttribBinding(d.vao, loc, match->stream);
        used[loc] = true;
      } else {
        glDisableVertexArrayAttrib(d.vao, loc);
        // A missing diffuse is white for the built-in program; other inputs read (0, 0, 0, 1).
        bool white = !flushed_.program && in.usage == DeclUsage::Color;
        // This constant is state of the context and not of the vertex array, so it is set again
        // whenever the key changes; otherwise a value left by another program at the same location
        // would be read.
        glVertexAttrib4f(loc, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, 1.0f);
      }
    }
    // Locations the previous program used and this one does not would stay enabled and keep
    // reading their stream, so whatever was not matched above is turned off.
    for (GLuint loc = 0; loc < 16; ++loc)
      if (!used[loc]) glDisableVertexArrayAttrib(d.vao, loc);
    d.glCalls += static_cast<uint32_t>(p.inputs.size());
  }
  for (int s = 0; s < kMaxStreams; ++s) {
    StreamBinding b = flushed_.streams[s];
    GLuint name = 0;
    if (userStream && s == 0) {
      // Caller vertices sit somewhere in the ring buffer, but the binding starts at 0. DoDraw
      // passes the position as a first or base vertex, so the binding need not change from draw to
      // draw.
      name = d.streamBuffer;
      b.offset = 0;
    } else if (b.buffer) {
      auto it = d.vertexBuffers.find(b.buffer.id);
      if (it != d.vertexBuffers.end()) name = it->second.name;
    }
    if (name != d.gl.streamNames[s] || b.offset != d.gl.streams[s].offset || b.stride != d.gl.streams[s].stride) {
      glVertexArrayVertexBuffer(d.vao, s, name, b.offset, static_cast<GLsizei>(b.stride));
      d.gl.streamNames[s] = name;
      d.gl.streams[s].offset = b.offset;
      d.gl.streams[s].stride = b.stride;
      ++d.glCalls;
    }
    // Bit s marks a stream that advances once per instance. With 0b10, stream 1 gets divisor 1 and
    // the others 0. Draws that pass 0 thereby undo the divisors of an earlier instanced draw. The
    // shadow's frequency field holds this divisor.
    uint32_t divisor = (instanceStreams >> s) & 1;
    if (divisor != d.gl.streams[s].frequency) {
      glVertexArrayBindingDivisor(d.vao, s, divisor);
      d.gl.streams[s].frequency = divisor;
      ++d.glCalls;
    }
  }
}

// Works from the flushed state and the dirty groups. The order matters towards the end: the
// transform counter and the textures come before ApplyProgramUniforms, which depends on both.
void GlDevice::DoApply(const DirtyState& dirty) {
  Impl& d = *impl_;
  bool srgb = flushed_.RenderStateValue(RenderState::SrgbWriteEnable) != 0;
  // sRGB writing is a render state but is carried out by attaching another view, so a change of
  // render states can mean another framebuffer.
  if (dirty.targets || dirty.renderStates) BindFramebuffer(srgb);
  if (dirty.targets || dirty.renderStates) ApplyColorMask();
  if (dirty.viewport) ApplyViewport();
  if (dirty.renderStates) ApplyRasterState();
  if (dirty.renderStates || dirty.scissor) {
    const Rect& r = flushed_.scissor;
    // A rectangle with its edges crossed becomes an empty one, since GL refuses a negative width
    // or height.
    GLint box[4] = {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
    d.SetScissorGl(flushed_.RenderStateValue(RenderState::ScissorTestEnable) != 0, box);
  }
  if (dirty.transforms) ++d.transformGeneration;
  // Visits the set bits from the lowest up, clearing one each time: 0b1010 handles unit 1 and then
  // unit 3. The loop stops at zero, for which the bit count is undefined.
  for (uint32_t bits = dirty.samplers; bits; bits &= bits - 1) ApplySampler(__builtin_ctz(bits));
  // Changed samplers are included because their sRGB switch decides which GL texture is bound.
  for (uint32_t bits = dirty.textures | dirty.samplers; bits; bits &= bits - 1) ApplyTexture(__builtin_ctz(bits));
  // Each group here feeds some uniform: the viewport the pixel offset, the render states alpha
  // test and fog, the stages and textures the built-in set-up, the vertex input the PositionT
  // flag.
  if (dirty.program || dirty.renderStates || dirty.stages || dirty.transforms || dirty.textures || dirty.viewport ||
      dirty.vertexInput)
    ApplyProgramUniforms();
}

// ---- clears and draws ---------------------------------------------------------------------

void GlDevice::DoClear(const std::vector<Rect>& boxes, uint32_t flags, Color color, float z, uint32_t stencil) {
  Impl& d = *impl_;
  // Clears are not sRGB-encoded and write every channel, whatever the write masks of drawing say.
  BindFramebuffer(false);
  for (int i = 0; i < kMaxRenderTargets; ++i)
    if (d.gl.colorMask[i] != 0xF) {
      glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      d.gl.colorMask[i] = 0xF;
    }
  // GL applies the depth and stencil write masks to clears as well, so with depth writes off a
  // depth clear would do nothing.
  if (d.gl.depthMask != 1) {
    glDepthMask(GL_TRUE);
    d.gl.depthMask = 1;
  }
  if (d.gl.stencilWriteMask != 0xFFFFFFFFu || !d.gl.stencilValid) {
    glStencilMask(0xFFFFFFFFu);
    d.gl.stencilWriteMask = 0xFFFFFFFFu;
  }
  float c[4];
  ColorToFloats(color, c);
  bool hasDepth = flushed_.depth && FindSurface(flushed_.depth);
  const SurfaceRec* t0 = FindSurface(flushed_.targets[0]);
  for (const Rect& r : boxes) {
    GLint box[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    // A clear of the whole target needs no scissor (the usual case costs no state calls).
    const SurfaceRec* ds = hasDepth ? FindSurface(flushed_.depth) : nullptr;
    // With a 1280 by 720 target, the rectangle 0, 0, 1280, 720 is whole; with a 2048 by 2048 depth
    // surface beside it, it is not, and the scissor confines the clear. Without a first target the
    // scissor is used too.
    bool whole = t0 && r.left == 0 && r.top == 0 && r.right == static_cast<int32_t>(t0->width) &&
                 r.bottom == static_cast<int32_t>(t0->height) &&
                 (!ds || (ds->width == t0->width && ds->height == t0->height));
    // The call is skipped only when the test is known to be off. If it is on, even a whole clear
    // sets the box, because the old one would cut it. Unlike the scissor state, the sizes are not
    // clamped, so the boxes must have ordered edges.
    if (!whole || d.gl.scissor != 0) d.SetScissorGl(true, box);
    if (flags & kClearTarget)
      for (int i = 0; i < kMaxRenderTargets; ++i) {
        // The slot number serves as draw buffer number, which works because FramebufferFor keeps
        // empty slots in its list.
        if (!flushed_.targets[i]) continue;
        const SurfaceRec* s = FindSurface(flushed_.targets[i]);
        // A target without alpha is cleared to 1 there whatever the colour says, matching
        // ApplyColorMask, which stops draws from changing it.
        float ci[4] = {c[0], c[1], c[2], s && s->format == Format::X8R8G8B8 ? 1.0f : c[3]};
        glClearBufferfv(GL_COLOR, i, ci);
      }
    if (hasDepth) {
      // Depth and stencil share one buffer, so clearing both takes a single call.
      if ((flags & kClearZBuffer) && (flags & kClearStencil))
        glClearBufferfi(GL_DEPTH_STENCIL, 0, z, static_cast<GLint>(stencil));
      else if (flags & kClearZBuffer)
        glClearBufferfv(GL_DEPTH, 0, &z);
      else if (flags & kClearStencil) {
        GLint st = static_cast<GLint>(stencil);
        glClearBufferiv(GL_STENCIL, 0, &st);
      }
    }
  }
  // Masks, scissor and the sRGB framebuffer come back from the state at the next draw.
  ApplyColorMask();
  {
    bool on = flushed_.RenderStateValue(RenderState::ScissorTestEnable) != 0;
    const Rect& r = flushed_.scissor;
    GLint box[4] = {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
    d.SetScissorGl(on, box);
  }
  // The restoring has to happen here: DoApply acts only on groups that changed, and a draw right
  // after the clear may come with none.
  int depthMask = flushed_.RenderStateValue(RenderState::ZWriteEnable) != 0;
  if (d.gl.depthMask != depthMask) {
    glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    d.gl.depthMask = depthMask;
  }
  // With the test on, the drawing mask goes back at once. With it off the mask does not matter
  // yet, so the shadow is marked invalid and ApplyRasterState sends the stencil state again when
  // the test is enabled.
  if (d.gl.stencil == 1) {
    GLuint wm = flushed_.RenderStateValue(RenderState::StencilWriteMask);
    glStencilMask(wm);
    d.gl.stencilWriteMask = wm;
  } else {
    d.gl.stencilValid = false;
  }
  BindFramebuffer(flushed_.RenderStateValue(RenderState::SrgbWriteEnable) != 0);
}

uint32_t GlDevice::Impl::UploadStream(GLuint buffer, uint32_t* offset, const void* data, uint32_t bytes,
                                      uint32_t align) {
  // The index ring is a quarter the size of the vertex ring. One upload must fit the whole of its
  // ring, since starting over at 0 is the only way space is made.
  uint32_t capacity = buffer == streamBuffer ? kStreamBufferBytes : kStreamBufferBytes / 4;
  // Rounds up to a multiple of align, which need not be a power of two but must not be 0. An
  // offset of 100 with a stride of 24 gives 123 / 24 * 24 = 120.
  uint32_t at = (*offset + align - 1) / align * align;
  if (at + bytes > capacity) {
    // Start over in fresh storage; draws still reading the old contents keep them.
    glInvalidateBufferData(buffer);
    at = 0;
  }
  glNamedBufferSubData(buffer, at, bytes, data);
  *offset = at + bytes;
  return at;
}

void GlDevice::DoDraw(const DrawCall& c) {
  Impl& d = *impl_;
  // Triangles read their inputs just above the pixel centre (see kShiftY); points and lines
  // have no plane to move along, so they read them at the centre.
  GlProgram& program = flushed_.program ? d.programs.at(flushed_.program.id) : *d.fixedCurrent;
  // Relies on the triangle types coming last in PrimitiveType. Triangles filled as points or lines
  // count as unfilled and read at the centre.
  bool filled = c.type >= PrimitiveType::TriangleList &&
                flushed_.RenderStateValue(RenderState::FillMode) == static_cast<uint32_t>(Fill::Solid);
  float interpolation = filled ? kInterpolationOffsetY : 0.0f;
  // The offset is kept per program and set here and not in DoApply, because the primitive type is
  // known only at the draw and can change with no state change at all.
  if (program.interpolationOffset >= 0 && program.lastInterpolation != interpolation) {
    glProgramUniform2f(program.name, program.interpolationOffset, 0.0f, interpolation);
    program.lastInterpolation = interpolation;
    ++d.glCalls;
  }
  GLenum mode = PrimitiveMode(c.type);
  GLsizei n = static_cast<GLsizei>(c.vertices);
  switch (c.kind) {
    case DrawCall::Arrays:
      ApplyVertexInput(0, false);
      glDrawArrays(mode, static_cast<GLint>(c.startVertex), n);
      break;
    case DrawCall::Indexed: {
      ApplyVertexInput(c.instanceStreams, false);
      GLuint ib = d.indexBuffers.at(flushed_.indices.id).name;
      if (d.gl.elementBuffer != ib) {
        glVertexArrayElementBuffer(d.vao, ib);
        d.gl.elementBuffer = ib;
      }
      bool i32 = c.indexFormat == IndexFormat::Index32;
      // GL takes the start as a byte offset into the index buffer: index 6 is byte 12 with 16-bit
      // indices and byte 24 with 32-bit ones.
      uintptr_t offset = static_cast<uintptr_t>(c.startIndex) * (i32 ? 4 : 2);
      glDrawElementsInstancedBaseVertex(mode, n, i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                        reinterpret_cast<const void*>(offset), static_cast<GLsizei>(c.instances),
                                        c.baseVertex);
      break;
    }
    case DrawCall::UserArrays:
    case DrawCall::UserIndexed: {
      bool indexed = c.kind == DrawCall::UserIndexed;
      bool i32 = c.indexFormat == IndexFormat::Index32;
      uint32_t ibytes = c.vertices * (i32 ? 4 : 2);
      // Aligning to the stride puts the data at a whole number of vertices from the start of the
      // ring, so a position of 120 with a stride of 24 can be drawn as first vertex 5.
      uint32_t vat = d.UploadStream(d.streamBuffer, &d.streamOffset, c.userVertices, c.userVertexBytes, c.stride);
      StreamBinding saved = flushed_.streams[0];
      // ApplyVertexInput takes the stride from the flushed state, so stream 0 is replaced for this
      // one call. The handle ~0u is never looked up, as the user stream case is tested first. The
      // real binding is put back, and the next ordinary draw sees the difference from the shadow
      // and binds it again.
      flushed_.streams[0] = {VertexBufferHandle{~0u}, 0, c.stride, 1};
      ApplyVertexInput(0, true);
      flushed_.streams[0] = saved;
      if (!indexed) {
        glDrawArrays(mode, static_cast<GLint>(vat / c.stride), n);
      } else {
        // An alignment of 4 suits both index sizes, which may follow one another in the ring.
        uint32_t iat = d.UploadStream(d.streamIndexBuffer, &d.streamIndexOffset, c.userIndices, ibytes, 4);
        if (d.gl.elementBuffer != d.streamIndexBuffer) {
          glVertexArrayElementBuffer(d.vao, d.streamIndexBuffer);
          d.gl.elementBuffer = d.streamIndexBuffer;
        }
        // The caller's indices count from its own first vertex; the base vertex moves them to
        // where the vertices landed in the ring, so they need no rewriting.
        glDrawElementsBaseVertex(mode, n, i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(iat)),
                                 static_cast<GLint>(vat / c.stride));
      }
      break;
    }
  }
}

}  // namespace gfx


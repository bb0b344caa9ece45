// Cost of the graphics layer: a frame of the renderer with nothing to draw, and 100
// full-screen textured passes through gfx::Device against the same passes in plain GL
// (the ratio of the two is the layer's overhead). Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/context_data.h"
#include "core/shell_flags.h"
#include "demo/demo_context.h"
#include "demo/timeline_render.h"
#include "layout/config_store.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/gl_fixed_function.h"
#include "platform/os/window.h"
#include "render/renderer.h"

namespace {

struct Setup {
  std::unique_ptr<os::Window> window;
  std::unique_ptr<Renderer> renderer;
};

Setup& Get() {
  static Setup* s = [] {
    auto* st = new Setup();
    os::InitVideo(true);
    os::WindowDesc d;
    d.width = 256;
    d.height = 256;
    st->window = os::Window::Create(d);
    st->renderer = std::make_unique<Renderer>(256, 144, 16.0f / 9.0f, nullptr, true);
    st->renderer->InitDevice(st->window.get());
    return st;
  }();
  return *s;
}

// A context whose draw step is what an empty timeline does: default states, band, clear.
class EmptyContext : public ContextData {
 public:
  int OnDeviceReset() override { return 0; }
  int OnDeviceLost() override { return 0; }
  void BeginFrame() override {}
  bool Update() override { return true; }
  void Draw() override {
    renderer->SetDefaultRenderStates();
    renderer->SetPictureBand();
    renderer->device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0, 1.0f, 0);
    renderer->CreateRenderTarget(renderer->width, renderer->height, "rt16b_buffer0", false,
                                 gfx::Format::A16B16G16R16F);
  }
};

void BM_FrameLoopEmptyContext(benchmark::State& state) {
  Setup& s = Get();
  renderer = s.renderer.get();
  EmptyContext ctx;
  for (auto _ : state) s.renderer->RenderFrame(&ctx);
  renderer = nullptr;
}
BENCHMARK(BM_FrameLoopEmptyContext);

// The real demo context with an empty timeline: key polling, seeking logic,
// per-frame configuration reads, the timeline's passes and the present.
void BM_FrameLoopDemoContextEmptyTimeline(benchmark::State& state) {
  Setup& s = Get();
  renderer = s.renderer.get();
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "dp_bench_empty_timeline";
  fs::create_directories(dir);
  std::ofstream(dir / "timeline.txt") << "// nothing\r\n";
  std::ofstream(dir / "config.xml")
      << "<config><timeline_file>timeline.txt</timeline_file><music_file>none.ogg</music_file>"
         "<start_time>0</start_time><end_time>100000</end_time><rewind_speed_fast>8</rewind_speed_fast>"
         "<rewind_speed_slow>0.25</rewind_speed_slow><show_fps>0</show_fps></config>";
  fs::path old = fs::current_path();
  fs::current_path(dir);
  configStore.ReadConfig("", "config.xml");
  InstallTimelineRenderHooks(*s.renderer);
  SetDemoDrawSetup([] {
    renderer->SetDefaultRenderStates();
    renderer->SetPictureBand();
  });
  shell.contexts.push_back(std::make_unique<DemoContextData>());
  ContextData* ctx = shell.FirstContext();
  shell.hasFocus = true;
  for (auto _ : state) {
    ctx->frameDelta = 0.016f;
    s.renderer->RenderFrame(ctx);
  }
  shell.contexts.clear();
  SetDemoDrawSetup(nullptr);
  RemoveTimelineRenderHooks();
  fs::current_path(old);
  fs::remove_all(dir);
  renderer = nullptr;
}
BENCHMARK(BM_FrameLoopDemoContextEmptyTimeline);

struct QuadVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
const QuadVertex kQuad[6] = {{-1, 1, 0, ~0u, 0, 0},  {1, 1, 0, ~0u, 1, 0}, {-1, -1, 0, ~0u, 0, 1},
                             {-1, -1, 0, ~0u, 0, 1}, {1, 1, 0, ~0u, 1, 0}, {1, -1, 0, ~0u, 1, 1}};

struct Passes {
  gfx::TextureHandle source, target;
};

Passes& PassResources() {
  static Passes p = [] {
    gfx::Device& d = *Get().renderer->device;
    Passes r;
    gfx::TextureDesc desc;
    desc.width = desc.height = 256;
    d.CreateTexture(desc, &r.source);
    desc.usage = gfx::kUsageRenderTarget;
    desc.pool = gfx::Pool::Default;
    d.CreateTexture(desc, &r.target);
    return r;
  }();
  return p;
}

void BM_HundredPassesThroughGfx(benchmark::State& state) {
  gfx::Device& d = *Get().renderer->device;
  Passes& p = PassResources();
  for (auto _ : state) {
    d.SetRenderTarget(0, d.GetSurfaceLevel(p.target));
    d.SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse | (1u << gfx::kFvfTexCountShift));
    for (int i = 0; i < 100; ++i) {
      d.SetTexture(0, p.source);
      d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
      d.DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 2, kQuad, sizeof(QuadVertex));
    }
    d.SetRenderTarget(0, d.GetBackBuffer());
    d.WaitForGpu();
  }
}
BENCHMARK(BM_HundredPassesThroughGfx)->Unit(benchmark::kMicrosecond);

void BM_HundredPassesPlainGl(benchmark::State& state) {
  auto* dev = static_cast<gfx::GlDevice*>(Get().renderer->device);
  Passes& p = PassResources();
  GLuint src = dev->GlTextureName(p.source), dst = dev->GlTextureName(p.target);
  static GLuint fbo = 0, vao = 0, vbo = 0, prog = 0, sampler = 0;
  if (!prog) {
    // The device's own built-in program, so both sides do the same work per pixel and the
    // difference is what the layer costs on the CPU.
    const char* vs = gfx::kFixedFunctionVertexGlsl;
    const char* fs = gfx::kFixedFunctionFragmentGlsl;
    GLuint a = glCreateShader(GL_VERTEX_SHADER), b = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(a, 1, &vs, nullptr);
    glShaderSource(b, 1, &fs, nullptr);
    glCompileShader(a);
    glCompileShader(b);
    prog = glCreateProgram();
    glAttachShader(prog, a);
    glAttachShader(prog, b);
    glLinkProgram(prog);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, dst, 0);
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(1, &vbo);
    glNamedBufferData(vbo, 4 << 20, nullptr, GL_STREAM_DRAW);
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glEnableVertexArrayAttrib(vao, 2);
    glVertexArrayAttribFormat(vao, 2, 2, GL_FLOAT, GL_FALSE, 16);
    glVertexArrayAttribBinding(vao, 2, 0);
    glCreateSamplers(1, &sampler);
    glEnableVertexArrayAttrib(vao, 1);
    glVertexArrayAttribFormat(vao, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12);
    glVertexArrayAttribBinding(vao, 1, 0);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glProgramUniformMatrix4fv(prog, glGetUniformLocation(prog, "dp_WorldViewProj"), 1, GL_FALSE, identity);
    glProgramUniform4i(prog, glGetUniformLocation(prog, "dp_ColorStage"), 2, 2, 1, 1);
    glProgramUniform4i(prog, glGetUniformLocation(prog, "dp_AlphaStage"), 2, 2, 1, 1);
    glProgramUniform1i(prog, glGetUniformLocation(prog, "dp_HasTexture"), 1);
    glProgramUniform2f(prog, glGetUniformLocation(prog, "dp_PixelOffset"), 0.5f / 128, -0.5f / 128);
  }
  for (auto _ : state) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, 256, 256);
    glUseProgram(prog);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    GLintptr offset = 0;
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(QuadVertex));
    for (int i = 0; i < 100; ++i) {
      // The same per-pass work the layer does: bind, stream the vertices, draw.
      glBindTextureUnit(0, src);
      glDisable(GL_BLEND);
      glNamedBufferSubData(vbo, offset, sizeof kQuad, kQuad);
      glDrawArrays(GL_TRIANGLES, static_cast<GLint>(offset / sizeof(QuadVertex)), 6);
      offset += sizeof kQuad;
    }
    GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
    glDeleteSync(f);
  }
  // This benchmark changes GL state behind the device's back; it must run last.
}
BENCHMARK(BM_HundredPassesPlainGl)->Unit(benchmark::kMicrosecond);

}  // namespace

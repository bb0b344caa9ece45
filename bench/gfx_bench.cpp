// Cost of the graphics layer: a frame of the renderer with nothing to draw, and 100 textured
// passes through gfx::Device against the same passes in plain GL (the ratio of the two is the
// layer's overhead). Both sides draw the same 256 x 256 target with the same program, point
// sampling and no depth surface; once with a full viewport (fill dominates) and once with a
// 1 x 1 viewport (the CPU cost of the calls dominates). Each side runs in a process of its own,
// the two alternating, so neither sees GL state the other left; the parent prints the medians
// and their ratio. Run with SDL_VIDEODRIVER=offscreen; `--rounds=N` sets the alternations.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell.h"
#include "core/context_data.h"
#include "core/shell_flags.h"
#include "demo/demo_context.h"
#include "layout/config_store.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/gl_device_impl.h"
#include "platform/gfx/gl_fixed_function.h"
#include "platform/os/window.h"
#include "render/renderer.h"
#include "support/idle_context.h"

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
class EmptyContext : public IdleContext {
 public:
  void Draw() override {
    renderer->SetDefaultRenderStates();
    renderer->SetPictureBand();
    renderer->device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0, 1.0f, 0);
    renderer->CreateRenderTarget(renderer->width, renderer->height, "rt16b_buffer0", false,
                                 gfx::Format::A16B16G16R16F);
  }
};

// The device's part of the frame as the player hands it to RunFrame: the renderer's start
// (lost-device test) and end (Present, then the wait for the GPU).
ShellHooks FrameHooks(Renderer& r) {
  ShellHooks hooks;
  hooks.beginFrame = [&r](ContextData& c) { return r.BeginFrame(&c) == 0; };
  hooks.endFrame = [&r] { r.EndFrame(); };
  return hooks;
}

void BM_FrameLoopEmptyContext(benchmark::State& state) {
  Setup& s = Get();
  renderer = s.renderer.get();
  EmptyContext ctx;
  ShellHooks hooks = FrameHooks(*s.renderer);
  for (auto _ : state) RunFrame(ctx, hooks);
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
  shell.contexts.push_back(std::make_unique<DemoContextData>());
  ContextData* ctx = shell.FirstContext();
  shell.hasFocus = true;
  ShellHooks hooks = FrameHooks(*s.renderer);
  for (auto _ : state) {
    ctx->frameDelta = 0.016f;
    RunFrame(*ctx, hooks);
  }
  shell.contexts.clear();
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
constexpr int kPasses = 100;
constexpr uint32_t kSize = 256;

struct Passes {
  gfx::TextureHandle source, target;
};

Passes& PassResources() {
  static Passes p = [] {
    gfx::Device& d = *Get().renderer->device;
    Passes r;
    gfx::TextureDesc desc;
    desc.width = desc.height = kSize;
    d.CreateTexture(desc, &r.source);
    desc.usage = gfx::kUsageRenderTarget;
    desc.pool = gfx::Pool::Default;
    d.CreateTexture(desc, &r.target);
    return r;
  }();
  return p;
}

// range(0) is the viewport side: 256 (fill dominates) or 1 (the calls dominate).
void BM_PassesThroughGfx(benchmark::State& state) {
  gfx::Device& d = *Get().renderer->device;
  Passes& p = PassResources();
  uint32_t vp = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    d.SetRenderTarget(0, d.GetSurfaceLevel(p.target));
    d.SetDepthStencilSurface({});
    d.SetViewport({0, 0, vp, vp, 0.0f, 1.0f});
    d.SetProgram({});
    d.SetRenderState(gfx::RenderState::ZEnable, gfx::kZFalse);
    d.SetRenderState(gfx::RenderState::CullMode, static_cast<uint32_t>(gfx::Cull::None));
    d.SetSamplerState(0, gfx::SamplerState::MinFilter, static_cast<uint32_t>(gfx::Filter::Point));
    d.SetSamplerState(0, gfx::SamplerState::MagFilter, static_cast<uint32_t>(gfx::Filter::Point));
    d.SetSamplerState(0, gfx::SamplerState::MipFilter, static_cast<uint32_t>(gfx::Filter::None));
    d.SetTextureStageState(0, gfx::StageState::ColorOp, static_cast<uint32_t>(gfx::TextureOp::SelectArg1));
    d.SetTextureStageState(0, gfx::StageState::AlphaOp, static_cast<uint32_t>(gfx::TextureOp::SelectArg1));
    d.SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse | (1u << gfx::kFvfTexCountShift));
    for (int i = 0; i < kPasses; ++i) {
      d.SetTexture(0, p.source);
      d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
      d.DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 2, kQuad, sizeof(QuadVertex));
    }
    d.WaitForGpu();
  }
}
BENCHMARK(BM_PassesThroughGfx)->Arg(256)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PassesPlainGl(benchmark::State& state) {
  auto* dev = static_cast<gfx::GlDevice*>(Get().renderer->device);
  Passes& p = PassResources();
  GLuint src = dev->GlTextureName(p.source), dst = dev->GlTextureName(p.target);
  GLuint fbo = 0, vao = 0, vbo = 0, prog = 0, sampler = 0;
  // The device's own built-in program as the device compiles it, so both sides do the same
  // work per pixel and the difference is what the layer costs on the CPU.
  std::string vsText = gfx::kFixedFunctionVertexGlsl;
  std::string fsText = gfx::InterpolateInputsAtOffset(gfx::FixedFunctionFragmentGlsl());
  const char* vs = vsText.c_str();
  const char* fs = fsText.c_str();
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
  glEnableVertexArrayAttrib(vao, 1);
  glVertexArrayAttribFormat(vao, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12);
  glVertexArrayAttribBinding(vao, 1, 0);
  glEnableVertexArrayAttrib(vao, 2);
  glVertexArrayAttribFormat(vao, 2, 2, GL_FLOAT, GL_FALSE, 16);
  glVertexArrayAttribBinding(vao, 2, 0);
  glCreateSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glProgramUniformMatrix4fv(prog, glGetUniformLocation(prog, "dp_WorldViewProj"), 1, GL_FALSE, identity);
  GLint ops[16] = {2, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1};
  glProgramUniform4iv(prog, glGetUniformLocation(prog, "dp_ColorOps"), 4, ops);
  glProgramUniform4iv(prog, glGetUniformLocation(prog, "dp_AlphaOps"), 4, ops);
  glProgramUniform1i(prog, glGetUniformLocation(prog, "dp_TextureMask"), 1);
  glProgramUniform2f(prog, glGetUniformLocation(prog, "dp_InterpolationOffset"), 0.0f, gfx::kInterpolationOffsetY);
  GLsizei vp = static_cast<GLsizei>(state.range(0));
  glProgramUniform2f(prog, glGetUniformLocation(prog, "dp_PixelOffset"), 2 * gfx::kShiftX / vp, -2 * gfx::kShiftY / vp);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  GLintptr offset = 0;
  for (auto _ : state) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, vp, vp);
    glUseProgram(prog);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(QuadVertex));
    for (int i = 0; i < kPasses; ++i) {
      // The same per-pass work the layer is asked for: bind, stream the vertices, draw.
      glBindTextureUnit(0, src);
      glDisable(GL_BLEND);
      if (offset + static_cast<GLintptr>(sizeof kQuad) > (4 << 20)) {
        glInvalidateBufferData(vbo);
        offset = 0;
      }
      glNamedBufferSubData(vbo, offset, sizeof kQuad, kQuad);
      glDrawArrays(GL_TRIANGLES, static_cast<GLint>(offset / sizeof(QuadVertex)), 6);
      offset += sizeof kQuad;
    }
    GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
    glDeleteSync(f);
  }
}
BENCHMARK(BM_PassesPlainGl)->Arg(256)->Arg(1)->Unit(benchmark::kMicrosecond);

// Collects CPU and real time per iteration of the benchmarks a child runs.
class TimeCollector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        std::printf("%s real_us %.3f cpu_us %.3f\n", r.benchmark_name().c_str(),
                    r.real_accumulated_time * 1e6 / static_cast<double>(r.iterations),
                    r.cpu_accumulated_time * 1e6 / static_cast<double>(r.iterations));
    std::fflush(stdout);
  }
};

struct Sample {
  double real = 0, cpu = 0;
};

// Runs one side in a child process of its own and reads its time per iteration.
bool RunSide(const char* self, const std::string& filter, Sample* out) {
  std::string cmd = std::string("'") + self + "' --child --benchmark_filter='" + filter + "'";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return false;
  char line[512];
  bool got = false;
  while (std::fgets(line, sizeof line, f)) {
    char name[256];
    if (std::sscanf(line, "%255s real_us %lf cpu_us %lf", name, &out->real, &out->cpu) == 3) got = true;
  }
  return pclose(f) == 0 && got;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool child = false;
  int rounds = 5;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--child") == 0)
      child = true;
    else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::max(1, std::atoi(argv[i] + 9));
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (child) {
    TimeCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    return 0;
  }
  // The frame loops run here; the two sides of the comparison each in a process of their own.
  benchmark::RunSpecifiedBenchmarks("BM_FrameLoop");
  std::printf("\nLayer against plain GL, %d passes per iteration, %d alternating rounds (medians):\n", kPasses,
              rounds);
  for (int viewport : {256, 1}) {
    std::vector<double> gfxReal, gfxCpu, glReal, glCpu;
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < 2; ++k) {
        bool layerSide = (r + k) % 2 == 0;  // the side that goes first alternates
        std::string filter = std::string(layerSide ? "BM_PassesThroughGfx/" : "BM_PassesPlainGl/") +
                             std::to_string(viewport) + "$";
        Sample s;
        if (!RunSide(argv[0], filter, &s)) {
          std::fprintf(stderr, "gfx_bench: the child for %s failed\n", filter.c_str());
          return 1;
        }
        (layerSide ? gfxReal : glReal).push_back(s.real);
        (layerSide ? gfxCpu : glCpu).push_back(s.cpu);
      }
    }
    double gr = Median(gfxReal), pr = Median(glReal), gc = Median(gfxCpu), pc = Median(glCpu);
    std::printf("  viewport %3dx%-3d  layer %9.1f us (cpu %9.1f)  plain GL %9.1f us (cpu %9.1f)  ratio %.3f (cpu %.3f)\n",
                viewport, viewport, gr, gc, pr, pc, pr > 0 ? gr / pr : 0.0, pc > 0 ? gc / pc : 0.0);
  }
  return 0;
}

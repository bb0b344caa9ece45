// platform/gfx/gl_read_back: surfaces copied into pixel buffer objects, so the frame loop does
// not wait for the copy; the bytes are fetched when the ticket is finished, a frame or two
// later. A copy of another size is first stretched by a linear blit into a target of its own.
#include <vector>

#include "platform/gfx/gl_device.h"
#include "platform/gfx/gl_device_impl.h"

namespace gfx {

// Keeps a pool of pixel buffers that carry surface contents back to the CPU under caller-chosen
// tickets. Starting a read-back stretches the surface if the sizes differ, copies it into a free
// buffer and sets a fence behind the copy. Finishing waits on that fence, fetches the bytes and
// returns the buffer to the pool. The pool is created by the first start and lives until it is
// released, which also drops any unfinished tickets.
struct GlDevice::ReadBacks {
  struct Copy {
    GLuint buffer = 0;
    GLsizeiptr capacity = 0;
    GLsync fence = nullptr;
    // Tickets handed in must therefore be non-zero and distinct while pending, as finishing looks
    // a copy up by this number alone.
    uint32_t ticket = 0;  // 0: free
    GLsizeiptr bytes = 0;
  };
  std::vector<Copy> copies;
  GLuint stretch = 0;
  uint32_t stretchW = 0, stretchH = 0;
};

// Frees only the C++ memory; the GL names inside have no destructor, so ReleaseReadBacks has to
// delete them first.
void GlDevice::ReadBacksDeleter::operator()(ReadBacks* r) const { delete r; }

void GlDevice::ReleaseReadBacks() {
  if (!readBacks_) return;
  for (auto& c : readBacks_->copies) {
    if (c.fence) glDeleteSync(c.fence);
    glDeleteBuffers(1, &c.buffer);
  }
  if (readBacks_->stretch) {
    // Must come before the delete, because GL may hand the same name to a new texture.
    impl_->ForgetFramebuffersUsing(readBacks_->stretch);
    glDeleteTextures(1, &readBacks_->stretch);
  }
  readBacks_.reset();
}

Result GlDevice::DoStartReadBack(uint32_t id, uint32_t sourceW, uint32_t sourceH, uint32_t width, uint32_t height,
                                 uint32_t ticket) {
  Impl& d = *impl_;
  if (!readBacks_) readBacks_.reset(new ReadBacks());
  ReadBacks& rb = *readBacks_;
  GLuint source = SurfaceName(id, false);
  if (sourceW != width || sourceH != height) {
    // Texture storage is immutable, so another size needs a new texture; repeated requests of one
    // size reuse the old one.
    if (rb.stretchW != width || rb.stretchH != height) {
      if (rb.stretch) {
        d.ForgetFramebuffersUsing(rb.stretch);
        glDeleteTextures(1, &rb.stretch);
      }
      glCreateTextures(GL_TEXTURE_2D, 1, &rb.stretch);
      glTextureStorage2D(rb.stretch, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
      rb.stretchW = width;
      rb.stretchH = height;
    }
    // The blit obeys the scissor test; nothing else of the draw state matters to it.
    GLint none[4] = {0, 0, 0, 0};
    d.SetScissorGl(false, none);
    FramebufferKey from, to;
    from.color[0] = source;
    to.color[0] = rb.stretch;
    glBlitNamedFramebuffer(d.FramebufferFor(from), d.FramebufferFor(to), 0, 0, static_cast<GLint>(sourceW),
                           static_cast<GLint>(sourceH), 0, 0, static_cast<GLint>(width), static_cast<GLint>(height),
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    source = rb.stretch;
  }
  // Four bytes per pixel, so 640x480 takes 1,228,800 bytes.
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(width) * static_cast<GLsizeiptr>(height) * 4;
  ReadBacks::Copy* copy = nullptr;
  // Takes the last free buffer that is large enough, else the first free one, which is then
  // regrown. With free capacities 100, 400 and 200 and a need of 300, the 400 one is chosen.
  for (auto& c : rb.copies)
    if (c.ticket == 0 && (!copy || c.capacity >= bytes)) copy = &c;
  if (!copy) copy = &rb.copies.emplace_back();
  if (copy->capacity < bytes) {
    if (copy->buffer) glDeleteBuffers(1, &copy->buffer);
    glCreateBuffers(1, &copy->buffer);
    glNamedBufferData(copy->buffer, bytes, nullptr, GL_STREAM_READ);
    copy->capacity = bytes;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, copy->buffer);
  // With a pack buffer bound the null pointer means offset 0 in that buffer, so the call need not
  // wait for the pixels.
  glGetTextureImage(source, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes), nullptr);
  // Left bound, it would make the direct reads in DoReadSurface write into this buffer instead of
  // client memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  copy->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Submits the copy and its fence now, so the GPU can work on them before the ticket is finished.
  glFlush();
  copy->ticket = ticket;
  copy->bytes = bytes;
  return kOk;
}

Result GlDevice::DoFinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) {
  ReadBacks::Copy* copy = nullptr;
  if (readBacks_)
    for (auto& c : readBacks_->copies)
      if (c.ticket == ticket) copy = &c;
  if (!copy) return kErrInvalidCall;
  if (copy->fence) {
    GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
    for (;;) {
      // A timeout just tries again, and only the first try needs to flush. A failed wait also ends
      // the loop; the fetch below then does its own waiting for the buffer.
      GLenum r = glClientWaitSync(copy->fence, flags, 100000000);  // 100 ms per try
      if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED) break;
      flags = 0;
    }
    glDeleteSync(copy->fence);
    copy->fence = nullptr;
  }
  rgba->resize(static_cast<size_t>(copy->bytes));
  glGetNamedBufferSubData(copy->buffer, 0, copy->bytes, rgba->data());
  // Frees the slot but keeps its buffer and capacity for a later start.
  copy->ticket = 0;
  return kOk;
}

}  // namespace gfx

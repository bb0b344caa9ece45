// platform/gfx/gl_read_back: surfaces copied into pixel buffer objects, so the frame loop does
// not wait for the copy; the bytes are fetched when the ticket is finished, a frame or two
// later. A copy of another size is first stretched by a linear blit into a target of its own.
#include <vector>

#include "platform/gfx/gl_device.h"
#include "platform/gfx/gl_device_impl.h"

namespace gfx {

void GlDevice::Impl::ReleaseReadBacks() {
  for (auto& c : readBackCopies) {
    if (c.fence) glDeleteSync(c.fence);
    glDeleteBuffers(1, &c.buffer);
  }
  readBackCopies.clear();
  if (readBackStretch) {
    ForgetFramebuffersUsing(readBackStretch);
    glDeleteTextures(1, &readBackStretch);
  }
  readBackStretch = 0;
  readBackStretchW = readBackStretchH = 0;
}

Result GlDevice::DoStartReadBack(uint32_t id, uint32_t sourceW, uint32_t sourceH, uint32_t width, uint32_t height,
                                 uint32_t ticket) {
  Impl& d = *impl_;
  GLuint source = SurfaceName(id, false);
  if (sourceW != width || sourceH != height) {
    if (d.readBackStretchW != width || d.readBackStretchH != height) {
      if (d.readBackStretch) {
        d.ForgetFramebuffersUsing(d.readBackStretch);
        glDeleteTextures(1, &d.readBackStretch);
      }
      glCreateTextures(GL_TEXTURE_2D, 1, &d.readBackStretch);
      glTextureStorage2D(d.readBackStretch, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
      d.readBackStretchW = width;
      d.readBackStretchH = height;
    }
    // The blit obeys the scissor test; nothing else of the draw state matters to it.
    GLint none[4] = {0, 0, 0, 0};
    d.SetScissorGl(false, none);
    FramebufferKey from, to;
    from.color[0] = source;
    to.color[0] = d.readBackStretch;
    glBlitNamedFramebuffer(d.FramebufferFor(from), d.FramebufferFor(to), 0, 0, static_cast<GLint>(sourceW),
                           static_cast<GLint>(sourceH), 0, 0, static_cast<GLint>(width), static_cast<GLint>(height),
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    source = d.readBackStretch;
  }
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(width) * static_cast<GLsizeiptr>(height) * 4;
  Impl::ReadBackCopy* copy = nullptr;
  for (auto& c : d.readBackCopies)
    if (c.ticket == 0 && (!copy || c.capacity >= bytes)) copy = &c;
  if (!copy) copy = &d.readBackCopies.emplace_back();
  if (copy->capacity < bytes) {
    if (copy->buffer) glDeleteBuffers(1, &copy->buffer);
    glCreateBuffers(1, &copy->buffer);
    glNamedBufferData(copy->buffer, bytes, nullptr, GL_STREAM_READ);
    copy->capacity = bytes;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, copy->buffer);
  glGetTextureImage(source, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes), nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  copy->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  copy->ticket = ticket;
  copy->bytes = bytes;
  return kOk;
}

Result GlDevice::DoFinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) {
  Impl::ReadBackCopy* copy = nullptr;
  for (auto& c : impl_->readBackCopies)
    if (c.ticket == ticket) copy = &c;
  if (!copy) return kErrInvalidCall;
  if (copy->fence) {
    GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
    for (;;) {
      GLenum r = glClientWaitSync(copy->fence, flags, 100000000);  // 100 ms per try
      if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED) break;
      flags = 0;
    }
    glDeleteSync(copy->fence);
    copy->fence = nullptr;
  }
  rgba->resize(static_cast<size_t>(copy->bytes));
  glGetNamedBufferSubData(copy->buffer, 0, copy->bytes, rgba->data());
  copy->ticket = 0;
  return kOk;
}

}  // namespace gfx

// platform/gfx/gl_texture_formats: image textures on OpenGL 4.5 (see the header).
#include "platform/gfx/gl_texture_formats.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/os/debug.h"

namespace gfx {

namespace {

// Turns a decoded image into an OpenGL texture with fixed storage, and reports what the current
// context can hold. A lookup gives the storage format, upload layout and swizzle for an image
// format. Creation uses that entry to refuse what cannot be uploaded, then allocates the levels,
// fills them face by face, builds the rest of the chain if asked, and checks for GL errors at the
// end. A GL context must be current for the query and the creation, and the texture calls work by
// name, so no texture binding changes.
struct GlImageFormat {
  GLenum internal = 0, format = 0, type = 0;
  bool compressed = false;
  // Components a format lacks sample as 1, as in the classic API.
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// A format outside the table returns internal 0, which the caller takes as a refusal. Compressed
// entries keep format and type at 0, because block uploads pass the internal format instead.
GlImageFormat ToGlImage(Format f) {
  switch (f) {
    case Format::A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case Format::A16B16G16R16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case Format::A32B32G32R32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case Format::G16R16F: return {GL_RG16F, GL_RG, GL_HALF_FLOAT, false, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
    case Format::G32R32F: return {GL_RG32F, GL_RG, GL_FLOAT, false, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
    case Format::R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, false, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
    case Format::R32F: return {GL_R32F, GL_RED, GL_FLOAT, false, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
    // DXT1 always decodes its three-colour blocks with transparent black, as Direct3D does.
    case Format::DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case Format::DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case Format::DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    default: return {};
  }
}

}  // namespace

ImageTextureCaps QueryGlImageTextureCaps() {
  ImageTextureCaps caps;
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  // The clamp at 0 keeps a negative answer from turning into a huge unsigned limit.
  caps.maxSize = static_cast<uint32_t>(std::max(v, 0));
  glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &v);
  caps.maxCubeSize = static_cast<uint32_t>(std::max(v, 0));
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
  caps.maxVolumeSize = static_cast<uint32_t>(std::max(v, 0));
  caps.dxt = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  return caps;
}

uint32_t CreateGlImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, uint32_t* levelCount,
                              std::string* why) {
  const GlImageFormat g = ToGlImage(desc.format);
  // These refusals come before any GL object exists, so there is nothing to delete. A flat texture
  // needs depth 1 here too, not 0.
  if (!g.internal || desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.levels == 0 || !levels) {
    *why = os::Format("%ux%ux%u %s is not an image texture", desc.width, desc.height, desc.depth,
                      FormatName(desc.format));
    return 0;
  }
  // S3TC blocks exist for 2D images only (plain and cube faces), and GL builds no levels of them.
  if (g.compressed && (desc.shape == TextureShape::Volume || desc.generateChain)) {
    *why = "compressed volume textures and built chains of compressed images are decoded first";
    return 0;
  }
  const bool volume = desc.shape == TextureShape::Volume;
  // Counts the levels down to 1x1: 256x64 halves eight times from 256, so full is 9. Depth takes
  // part for volumes alone.
  uint32_t full = 1;
  for (uint32_t m = std::max({desc.width, desc.height, volume ? desc.depth : 1u}); m > 1; m >>= 1) ++full;
  // GL refuses storage with more levels than the size allows, so a 4x4 image that brings 5 levels
  // gets 3.
  const uint32_t count = desc.generateChain ? full : std::min(desc.levels, full);
  const GLenum target = volume ? GL_TEXTURE_3D : desc.shape == TextureShape::Cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  const uint32_t faces = desc.shape == TextureShape::Cube ? 6 : 1;

  // Drains errors left by earlier calls, which the check at the end would otherwise blame on this
  // texture.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint name = 0;
  glCreateTextures(target, 1, &name);
  if (volume)
    glTextureStorage3D(name, static_cast<GLsizei>(count), g.internal, desc.width, desc.height, desc.depth);
  else
    glTextureStorage2D(name, static_cast<GLsizei>(count), g.internal, desc.width, desc.height);
  const uint32_t given = std::min(desc.levels, count);
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = 0; l < given; ++l) {
      // The stride is desc.levels, not the clamped count: with 5 levels per face and 3 used, face
      // 1 still starts at entry 5.
      const ImageLevel& lv = levels[f * desc.levels + l];
      // Sides halve per level and stop at 1, so level 2 of an 8x2 image is 2x1.
      const GLsizei w = std::max(1u, desc.width >> l), h = std::max(1u, desc.height >> l);
      // A volume has one face, so f stays 0 and one upload covers all d slices; for a cube d is 1
      // and f picks the face.
      const GLsizei d = volume ? std::max(1u, desc.depth >> l) : 1;
      const auto bytes = static_cast<GLsizei>(lv.bytes);
      if (g.compressed && target == GL_TEXTURE_2D)
        glCompressedTextureSubImage2D(name, static_cast<GLint>(l), 0, 0, w, h, g.internal, bytes, lv.data);
      else if (g.compressed)  // a cube face is layer f of the cube map
        glCompressedTextureSubImage3D(name, static_cast<GLint>(l), 0, 0, static_cast<GLint>(f), w, h, 1, g.internal,
                                      bytes, lv.data);
      else if (target == GL_TEXTURE_2D)
        glTextureSubImage2D(name, static_cast<GLint>(l), 0, 0, w, h, g.format, g.type, lv.data);
      else
        glTextureSubImage3D(name, static_cast<GLint>(l), 0, 0, static_cast<GLint>(f), w, h, d, g.format, g.type,
                            lv.data);
    }
  // Runs after the uploads, since the smaller levels are computed from level 0.
  if (desc.generateChain && count > 1) glGenerateTextureMipmap(name);
  glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  // One check covers storage, uploads, mipmaps and swizzle; deleting the name here means a failed
  // call leaves no texture behind.
  if (const GLenum err = glGetError(); err != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    *why = os::Format("GL error 0x%x making a %ux%ux%u %s texture", err, desc.width, desc.height, desc.depth,
                      FormatName(desc.format));
    return 0;
  }
  // Filtering across cube faces, as every device that samples cube maps in shaders does.
  if (desc.shape == TextureShape::Cube) glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  *levelCount = count;
  return name;
}

}  // namespace gfx

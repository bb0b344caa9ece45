// platform/image/image: stb_image and stb_image_write behind a small interface.
#include "platform/image/image.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace image {

bool Decode(const void* data, size_t size, Image* out, std::string* error) {
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) {
    if (error) *error = "no data";
    return false;
  }
  int w = 0, h = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &comp, 4);
  if (!px) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable image";
    return false;
  }
  out->width = w;
  out->height = h;
  size_t n = static_cast<size_t>(w) * h;
  out->bgra.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    out->bgra[i * 4 + 0] = px[i * 4 + 2];
    out->bgra[i * 4 + 1] = px[i * 4 + 1];
    out->bgra[i * 4 + 2] = px[i * 4 + 0];
    out->bgra[i * 4 + 3] = px[i * 4 + 3];
  }
  stbi_image_free(px);
  return true;
}

bool ReadInfo(const void* data, size_t size, int* width, int* height) {
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
  int comp = 0;
  return stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), width, height, &comp) != 0;
}

namespace {

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error) {
  if (width <= 0 || height <= 0 || !rgba) return Fail(error, "no picture to write");
  if (width > INT_MAX / 4) return Fail(error, "picture too wide");
  // Encoded in memory first, then written with every write and the close
  // checked: a full disk or a size limit must not leave an empty or cut file
  // behind a success.
  std::vector<uint8_t> png;
  if (stbi_write_png_to_func(AppendBytes, &png, width, height, 4, rgba, width * 4) == 0 || png.empty())
    return Fail(error, "the picture could not be encoded");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, std::strerror(errno));
  struct stat st = {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  size_t done = 0;
  int err = 0;
  while (done < png.size()) {
    ssize_t n = write(fd, png.data() + done, png.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    // What is on disk is not the picture; nothing is better than a broken file
    // (only a file is removed: the path may name a device).
    if (regular) unlink(path.c_str());
    return Fail(error, std::strerror(err));
  }
  return true;
}

}  // namespace image

// platform/xfile/mszip: MSZIP blocks on zlib's raw deflate.
#include "platform/xfile/mszip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace xfile {
namespace {

// Converts between plain bytes and a chain of MSZIP blocks, each a raw deflate stream of its own.
// Both directions set up a new zlib stream per block and give it up to 32 KiB of the preceding
// plain data as a preset dictionary. Blocks therefore have to be handled in order, and the
// decompressor's output doubles as its history.
constexpr std::size_t kWindow = 32768;

std::uint16_t ReadWord(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

void PutWord(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(std::uint8_t(v & 0xFF));
  out.push_back(std::uint8_t((v >> 8) & 0xFF));
}

}  // namespace

bool MsZipDecompress(std::span<const std::uint8_t> in, std::size_t expectedSize,
                     std::vector<std::uint8_t>& out, std::string& error) {
  std::size_t pos = 0;
  // Bytes the caller already had in out belong neither to the history nor to the size count.
  const std::size_t historyStart = out.size();
  while (pos < in.size() && out.size() - historyStart < expectedSize) {
    // Six bytes cover both size words and the signature, so the reads below stay inside the input.
    if (in.size() - pos < 6) {
      error = "truncated compressed block header";
      return false;
    }
    const std::size_t rawSize = ReadWord(&in[pos]);
    const std::size_t packedSize = ReadWord(&in[pos + 2]);
    pos += 4;
    if (in[pos] != 'C' || in[pos + 1] != 'K') {
      error = "compressed block without its CK signature";
      return false;
    }
    if (packedSize < 2 || rawSize == 0 || rawSize > kMsZipBlockSize) {
      error = "bad compressed block sizes";
      return false;
    }
    // The stream may be shorter than the packed size; never read beyond the input.
    const std::size_t avail = std::min(packedSize, in.size() - pos - 2);
    z_stream zs{};
    // Negative window bits select raw deflate, without zlib's header and checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
      error = "zlib initialisation failed";
      return false;
    }
    const std::size_t have = out.size() - historyStart;
    if (have > 0) {
      const std::size_t dict = std::min(have, kWindow);
      // Done before the resize below, while the end of out is still the end of the history.
      inflateSetDictionary(&zs, out.data() + out.size() - dict, static_cast<uInt>(dict));
    }
    const std::size_t base = out.size();
    out.resize(base + rawSize);
    zs.next_in = const_cast<Bytef*>(in.data() + pos + 2);
    zs.avail_in = static_cast<uInt>(avail);
    zs.next_out = out.data() + base;
    zs.avail_out = static_cast<uInt>(rawSize);
    const int rc = inflate(&zs, Z_FINISH);
    const std::size_t produced = rawSize - zs.avail_out;
    // With a packed size of 100, a stream of 98 bytes means the signature was counted and pos
    // moves by 100; 99 or 100 bytes mean it was not, and pos moves by 102.
    const std::size_t consumed = avail - zs.avail_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || produced != rawSize) {
      // Removes the failed block's bytes, so out keeps whole blocks only.
      out.resize(base);
      error = (rc == Z_DATA_ERROR) ? "damaged compressed block" : "truncated compressed block";
      return false;
    }
    // Writers differ on whether the packed size counts the signature; the end of
    // the deflate stream tells which one this file used.
    pos += (consumed + 2 <= packedSize) ? packedSize : packedSize + 2;
    if (out.size() - historyStart > expectedSize) {
      error = "compressed data longer than its stated size";
      return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> MsZipCompress(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  while (pos < in.size()) {
    // 70000 bytes become blocks of 32768, 32768 and 4464.
    const std::size_t n = std::min(kMsZipBlockSize, in.size() - pos);
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (pos > 0) {
      const std::size_t dict = std::min(pos, kWindow);
      deflateSetDictionary(&zs, in.data() + pos - dict, static_cast<uInt>(dict));
    }
    // deflateBound gives the worst case, so one deflate call can finish the block.
    std::vector<std::uint8_t> packed(deflateBound(&zs, static_cast<uLong>(n)) + 16);
    zs.next_in = const_cast<Bytef*>(in.data() + pos);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&zs, Z_FINISH);
    const std::size_t size = packed.size() - zs.avail_out;
    deflateEnd(&zs);
    PutWord(out, n);
    PutWord(out, size + 2);
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), packed.begin(), packed.begin() + std::ptrdiff_t(size));
    pos += n;
  }
  return out;
}

}  // namespace xfile

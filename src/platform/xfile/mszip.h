// platform/xfile/mszip: the MSZIP block compression of compressed .x files.
//
// The compressed body is a sequence of blocks, each: WORD uncompressed size,
// WORD compressed size (counting the "CK" signature), "CK", then a raw deflate
// stream. Every block is inflated with the previous 32 KiB of output as its
// dictionary, which is how MSZIP carries the history across blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace xfile {

// Largest uncompressed size of one block.
constexpr std::size_t kMsZipBlockSize = 32768;

// Inflates the blocks in `in` and appends their bytes to `out`, until the input
// ends or `expectedSize` bytes came out (the caller checks how many it got).
// False (with a reason in `error`) on a damaged or truncated block.
bool MsZipDecompress(std::span<const std::uint8_t> in, std::size_t expectedSize,
                     std::vector<std::uint8_t>& out, std::string& error);

// Compresses `in` into MSZIP blocks (the inverse of MsZipDecompress).
std::vector<std::uint8_t> MsZipCompress(std::span<const std::uint8_t> in);

}  // namespace xfile

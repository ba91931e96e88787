#pragma once
// Reads DDS texture files into TextureData: 2D textures and cube maps with their mip chains in
// A8R8G8B8, X8R8G8B8 (24-bit RGB files are widened to it), DXT1, DXT3 or DXT5, with or without
// the DX10 extension header. Every size is checked against the file before anything is copied or
// allocated; a file that cannot be read as a whole texture raises DdsReadError.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/gfx/TextureData.h"

namespace platform::gfx {

// Why a DDS file was rejected: missing, unreadable, truncated, malformed or unsupported.
class DdsReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Decodes the bytes of a whole DDS file; raises DdsReadError when they are not one.
TextureData ReadDds(std::span<const uint8_t> bytes);

// Reads and decodes the file at `path`; raises DdsReadError, naming the path, on any failure.
TextureData LoadDdsFile(const std::string& path);

// Bytes of one mip level of `format` at `width` x `height` (block-rounded for DXT formats).
uint64_t MipLevelSize(PixelFormat format, uint32_t width, uint32_t height);

}  // namespace platform::gfx

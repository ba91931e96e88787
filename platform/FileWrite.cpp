/*
 * Fills a sibling file first, so a failed write returns with the target untouched.
 */
#include "platform/FileWrite.h"

#include <fstream>
#include <system_error>

namespace platform {

bool WriteFileWhole(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return false;
        }
    }
    // The inner block has closed the stream by now, so its buffered bytes are flushed before the
    // rename.
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

}  // namespace platform

#pragma once
// Pictures read ahead on a thread of their own while the main thread does other start-up work
// (the window and the device take tens of milliseconds of driver set-up), so that the loads that
// follow find the files already read, with the shown areas of each 2D picture worked out. A
// picture still reaches the device when, and in the order, the game asks for it.
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/SpriteSlices.h"
#include "platform/gfx/TextureData.h"

class TexturePrefetch {
  public:
    struct Picture {
        platform::gfx::TextureData data;
        std::vector<std::vector<TextureArea>> shown;  // ShownAreas(data)
    };

    TexturePrefetch() = default;
    TexturePrefetch(const TexturePrefetch&) = delete;
    TexturePrefetch& operator=(const TexturePrefetch&) = delete;
    ~TexturePrefetch() { Stop(); }

    // Starts reading the DDS files at these paths, in this order; a path named twice is read
    // once. What an earlier start read and nobody took is dropped first.
    void Start(const std::vector<std::string>& paths);
    // The picture read from path, waiting for it when it is still being read, and forgotten
    // here; the reader's error (platform::gfx::DdsReadError) when the file could not be read.
    // Nothing for a path that was not read ahead or was taken already.
    std::optional<Picture> Take(const std::string& path);
    // The paths read ahead and not taken yet.
    std::vector<std::string> Untaken() const;
    // Stops reading after the current file, waits for the thread and drops what was not taken.
    void Stop();

  private:
    std::map<std::string, std::future<Picture>> pending_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

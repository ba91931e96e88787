/*
 * Loads pictures on one worker thread, in list order, so their pixels and shown areas can be ready
 * before they are asked for. Each path has a promise the worker keeps and a future held in
 * pending_, which Take removes and waits on.
 */
#include "graphics/TexturePrefetch.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "platform/gfx/dds_reader.h"

void TexturePrefetch::Start(const std::vector<std::string>& paths) {
    Stop();
    std::vector<std::pair<std::string, std::promise<Picture>>> work;
    for (const std::string& path : paths) {
        // Stop has emptied pending_, so this drops repeats within the list: a, b, a gives two
        // loads.
        if (pending_.count(path) == 0) {
            work.emplace_back(path, std::promise<Picture>());
            pending_.emplace(path, work.back().second.get_future());
        }
    }
    stop_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::thread([work = std::move(work), stop = stop_]() mutable {
        for (auto& [path, promise] : work) {
            if (stop->load()) {
                return;  // the promises left unkept are never waited for
            }
            try {
                Picture picture{platform::gfx::LoadDdsFile(path), {}};
                picture.shown = ShownAreas(picture.data);
                promise.set_value(std::move(picture));
            } catch (...) {
                // A failed load travels through the future and is thrown again in Take, while the
                // worker goes on to the next path.
                promise.set_exception(std::current_exception());
            }
        }
    });
}

std::optional<TexturePrefetch::Picture> TexturePrefetch::Take(const std::string& path) {
    const auto found = pending_.find(path);
    if (found == pending_.end()) {
        return std::nullopt;
    }
    std::future<Picture> future = std::move(found->second);
    // Erased before the wait, so a second Take of the path gives nullopt even if get() throws.
    pending_.erase(found);
    return future.get();
}

std::vector<std::string> TexturePrefetch::Untaken() const {
    std::vector<std::string> paths;
    for (const auto& entry : pending_) {
        paths.push_back(entry.first);
    }
    return paths;
}

void TexturePrefetch::Stop() {
    if (stop_ != nullptr) {
        stop_->store(true);
    }
    if (worker_.joinable()) {
        // The worker checks the flag only between pictures, so this can wait for one load to
        // finish.
        worker_.join();
    }
    pending_.clear();
    stop_.reset();
}

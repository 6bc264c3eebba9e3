#include "Instance.h"
#include "engine/PathText.h"
#include "session/ShredQueue.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace
{

/// How often a copy that found a holder which went away tries again.
constexpr int kAttempts = 30;
constexpr auto kPause = std::chrono::milliseconds(100);

} // namespace

TInstanceStart startInstance(platform::Processes& processes, const std::vector<fs::path>& items,
                             std::function<void(std::vector<fs::path>)> receive)
{
    auto toPaths = [receive = std::move(receive)](std::vector<std::string> texts) {
        std::vector<fs::path> paths;
        for (const std::string& text : texts) {
            paths.push_back(engine::pathFromText(text));
        }
        receive(std::move(paths));
    };
    std::vector<std::string> texts;
    for (const fs::path& item : items) {
        texts.push_back(engine::pathText(session::ShredQueue::absoluteItemPath(item)));
    }
    TInstanceStart start;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        platform::SysError error = 0;
        start.channel = processes.claimHandOver(kQueueChannel, toPaths, error);
        if (start.channel || error != platform::errExists() || texts.empty()) {
            return start;
        }
        error = processes.handOver(kQueueChannel, texts);
        if (error == 0) {
            start.handedOver = true;
            return start;
        }
        if (error != platform::errNotFound()) {
            return start; // a holder that does not take them: a window of its own
        }
        std::this_thread::sleep_for(kPause); // the holder is going away
    }
    return start;
}

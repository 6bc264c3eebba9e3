// The hand-over channel through which a copy of the desktop program passes
// its items to the copy that runs already: on the system's own channel (a
// socket on Linux, a named pipe on Windows), and its message format.

#include "support/platform/HandOverWire.h"
#include "support/platform/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace
{

/// A channel name no other test or running program uses.
std::string uniqueChannel()
{
    return "test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

/// What the holder of a channel received, hand-over by hand-over.
struct Received
{
    std::mutex mutex;
    std::vector<std::vector<std::string>> handOvers;

    Processes::HandOverReceiver receiver()
    {
        return [this](std::vector<std::string> items) {
            const std::lock_guard lock(mutex);
            handOvers.push_back(std::move(items));
        };
    }
    std::vector<std::vector<std::string>> all()
    {
        const std::lock_guard lock(mutex);
        return handOvers;
    }
};

} // namespace

TEST(HandOver, TheFirstCopyHoldsTheChannelAndLaterCopiesReachIt)
{
    const std::string channel = uniqueChannel();
    Received received;
    SysError error = -1;
    auto held = native().claimHandOver(channel, received.receiver(), error);
    ASSERT_NE(held, nullptr) << errorText(error);

    auto second = native().claimHandOver(channel, received.receiver(), error);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, errExists());

    // Names as they come: not UTF-8, spaces, empty, as long as a path gets.
    const std::vector<std::string> first = {"/tmp/a b.txt", "caf\xe9", "", std::string(32767, 'x')};
    EXPECT_EQ(native().handOver(channel, first), 0);
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back("C:\\folder\\file " + std::to_string(i));
    }
    std::thread other([&] { EXPECT_EQ(native().handOver(channel, many), 0); });
    EXPECT_EQ(native().handOver(channel, {"third"}), 0);
    other.join();

    const auto all = received.all();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0], first); // taken before handOver returned
    EXPECT_TRUE((all[1] == many && all[2] == std::vector<std::string>{"third"}) ||
                (all[2] == many && all[1] == std::vector<std::string>{"third"}));

    held.reset();
    EXPECT_EQ(native().handOver(channel, {"late"}), errNotFound());
    auto again = native().claimHandOver(channel, received.receiver(), error);
    EXPECT_NE(again, nullptr) << errorText(error);
}

TEST(HandOver, MessagesCutShortOrBeyondTheLimitsAreDropped)
{
    auto reader = [](const std::string& bytes) {
        return [bytes, at = std::size_t{0}](void* buffer, std::size_t length) mutable {
            if (bytes.size() - at < length) {
                return false;
            }
            std::memcpy(buffer, bytes.data() + at, length);
            at += length;
            return true;
        };
    };
    const std::string whole = handover::encode({"one", "two"});
    EXPECT_EQ(handover::decode(reader(whole)), (std::vector<std::string>{"one", "two"}));
    const std::string tooLong = handover::encode({std::string(handover::kMaxItemBytes + 1, 'x')});
    const std::string tooMany = handover::encode(std::vector<std::string>(handover::kMaxItems + 1));
    for (const std::string& bad : {whole.substr(0, whole.size() - 1), whole.substr(0, 2), tooLong, tooMany}) {
        EXPECT_EQ(handover::decode(reader(bad)), std::nullopt) << bad.size() << " bytes";
    }
}

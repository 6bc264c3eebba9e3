#pragma once
// Pieces the fault tests share: a mounted image or a skip, proof that planted
// markers reached the disk, and what of them is left afterwards.

#include "support/LoopImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace faults
{

inline constexpr std::uint64_t kImageSize = 48u << 20;

/// Skips the test when the environment cannot make the image; fails it when
/// the image cannot be mounted.
#define FAULTS_MOUNT_OR_SKIP(image)                                                                                    \
    do {                                                                                                               \
        if (!(image).skipReason().empty()) {                                                                           \
            GTEST_SKIP() << (image).skipReason();                                                                      \
        }                                                                                                              \
        ASSERT_TRUE((image).error().empty()) << (image).error();                                                       \
        ASSERT_TRUE((image).mount()) << (image).error();                                                               \
    } while (false)

/// Content markers of the planted items (files too small to hold one left out).
inline std::vector<std::string> contentMarkers(const std::vector<testsupport::MarkerPlanter::Item>& items)
{
    std::vector<std::string> markers;
    for (const auto& item : items) {
        if (!item.contentMarker.empty()) {
            markers.push_back(item.contentMarker);
        }
    }
    return markers;
}

/// Unmounts, proves every marker is on the raw image, and mounts again: so a
/// clean scan afterwards means overwritten, not never written.
inline void expectOnDisk(testsupport::LoopImage& image, const std::vector<std::string>& markers)
{
    ASSERT_TRUE(image.unmount()) << image.error();
    const std::vector<std::size_t> counts = image.countInImage(markers);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        EXPECT_GT(counts[i], 0u) << markers[i] << " never reached the disk";
    }
    ASSERT_TRUE(image.mount()) << image.error();
}

/// Unmounts and lists the markers still found on the raw image ("marker: N"
/// lines); empty when none is left.
inline std::string leftOnDisk(testsupport::LoopImage& image, const std::vector<std::string>& markers)
{
    if (!image.unmount()) {
        return "unmount failed: " + image.error();
    }
    std::string left;
    const std::vector<std::size_t> counts = image.countInImage(markers);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (counts[i] > 0) {
            left += markers[i] + ": " + std::to_string(counts[i]) + "\n";
        }
    }
    return left;
}

/// Unmounts and lists the markers no longer found on the raw image; empty
/// when every one is still there.
inline std::string missingFromDisk(testsupport::LoopImage& image, const std::vector<std::string>& markers)
{
    if (!image.unmount()) {
        return "unmount failed: " + image.error();
    }
    std::string missing;
    const std::vector<std::size_t> counts = image.countInImage(markers);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (counts[i] == 0) {
            missing += markers[i] + "\n";
        }
    }
    return missing;
}

} // namespace faults

// tests/support/LoopImage.h for the Windows build: there are no loop devices
// and no mkfs under Wine, so every image is a skip with its reason, and no
// Linux tool is found or run. The desktop program's tests that need a real
// file system image skip on Windows; the rest run.

#include "tests/support/LoopImage.h"

namespace fs = std::filesystem;

namespace testsupport
{

bool runningAsRoot()
{
    return false;
}

fs::path findTool(const std::string&)
{
    return {};
}

std::string CommandResult::describe() const
{
    return commandLine + ": not run (no Linux tools on Windows)";
}

CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds)
{
    CommandResult result;
    for (const std::string& word : argv) {
        result.commandLine += (result.commandLine.empty() ? "" : " ") + word;
    }
    return result;
}

bool kernelHasFileSystem(const std::string&)
{
    return false;
}

LoopImage::LoopImage(FsType type, std::uint64_t, const std::vector<std::string>&) : m_type(type)
{
    m_skipReason = "no loop-mounted " + fsName(type) + " image on Windows";
}

LoopImage::~LoopImage() = default;

bool LoopImage::usesFuse() const
{
    return false;
}

std::string LoopImage::driverName() const
{
    return {};
}

bool LoopImage::mount()
{
    m_error = m_skipReason;
    return false;
}

bool LoopImage::unmount()
{
    return true;
}

CommandResult LoopImage::check()
{
    return {};
}

std::vector<std::uint8_t> LoopImage::readImage() const
{
    return {};
}

std::size_t LoopImage::countInImage(std::string_view) const
{
    return 0;
}

std::vector<std::size_t> LoopImage::countInImage(const std::vector<std::string>& markers) const
{
    return std::vector<std::size_t>(markers.size(), 0);
}

} // namespace testsupport

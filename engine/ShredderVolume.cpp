// Free space and file slack: TShredder's entry points, each of which builds
// the run that does the work (FreeSpaceRun.h, SlackRun.h) and hands it the
// parts of the system it uses. Neither run reaches blocks the file system
// keeps for itself (journals, copy-on-write snapshots, an SSD's spare area).
#include "Shredder.h"

#include "FreeSpaceRun.h"
#include "SlackMarks.h"
#include "SlackRun.h"

#include "support/KVBi18n.h"
#include "support/platform/Platform.h"

namespace fs = std::filesystem;

bool TShredder::userCancelRequested()
{
    if (!OnCheckForUserCancel) {
        return false;
    }
    bool cancelled = false;
    OnCheckForUserCancel(*this, cancelled);
    return cancelled;
}

engine::SlackMarkState& TShredder::slackMarkState()
{
    if (!m_slackMarks) {
        m_slackMarks = std::make_shared<engine::SlackMarkState>();
    }
    return *m_slackMarks;
}

// ---------------------------------------------------------------------------
// Free space

TShredResult TShredder::OverwriteDriveFreeSpace(const fs::path& driveLetter, bool silent)
{
    auto& os = m_os;
    return engine::FreeSpaceRun(*this, os, os, os).run(driveLetter, silent);
}

TShredResult TShredder::FreeSpaceMayBeOverwritten(const fs::path& driveLetter)
{
    m_lastError.clear();
    auto& os = m_os;
    return engine::FreeSpaceRun(*this, os, os, os).refusal(driveLetter);
}

// ---------------------------------------------------------------------------
// File slack

bool TShredder::OverwriteFileSlack(const fs::path& filename)
{
    auto& os = m_os;
    return engine::SlackRun(*this, os, os).overwriteFile(filename);
}

TShredResult TShredder::OverwriteAllFileSlacks(const fs::path& driveLetter, bool silent)
{
    auto& os = m_os;
    engine::SlackRun run(*this, os, os);
    const TShredResult result = run.overwriteDrive(driveLetter, silent);
    m_slackFailures = run.failures();
    return result;
}

TShredResult TShredder::AllFileSlacksMayBeOverwritten(const fs::path& driveLetter)
{
    m_lastError.clear();
    auto& os = m_os;
    return engine::SlackRun(*this, os, os).driveRefusal(driveLetter);
}

std::string TShredder::SlackFailuresTitle()
{
    return Translate("The following files could not have their slack space shredded:");
}

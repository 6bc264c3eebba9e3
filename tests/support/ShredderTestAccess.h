#pragma once
// The engine's private steps, for the tests that check them one by one.
// The entry remover is handed the system the test put in place
// (testsupport::ScopedPlatform), as a fixture hands a part its system.

#include "engine/EntryRemover.h"
#include "engine/Shredder.h"
#include "support/platform/Platform.h"

struct TShredderTestAccess
{
    static TShredResult OverwriteItem(TShredder& shredder, const std::filesystem::path& itemName, bool segmentOnly,
                                      bool silent, seams::ProgressDialog* parentDialog, bool leaveFile)
    {
        return shredder.OverwriteItem(itemName, segmentOnly, silent, parentDialog, leaveFile);
    }
    static TShredResult DeleteFileOrDir(TShredder& shredder, const std::filesystem::path& path)
    {
        return shredder.entryRemover(platform::current()).deletePath(path);
    }
    static std::filesystem::path RandomizeFileName(TShredder& shredder, const std::filesystem::path& folder,
                                                   const std::filesystem::path& name)
    {
        return shredder.entryRemover(platform::current()).randomName(folder, name);
    }
};

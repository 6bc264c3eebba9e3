#pragma once
// The engine's private steps, for the tests that check them one by one.

#include "engine/Shredder.h"

struct TShredderTestAccess
{
    static TShredResult OverwriteItem(TShredder& shredder, const std::filesystem::path& itemName, bool segmentOnly,
                                      bool silent, seams::ProgressDialog* parentDialog, bool leaveFile)
    {
        return shredder.OverwriteItem(itemName, segmentOnly, silent, parentDialog, leaveFile);
    }
    static TShredResult DeleteFileOrDir(TShredder& shredder, const std::filesystem::path& path)
    {
        return shredder.DeleteFileOrDir(path);
    }
    static std::filesystem::path RandomizeFileName(TShredder& shredder, const std::filesystem::path& folder,
                                                   const std::filesystem::path& name)
    {
        return shredder.RandomizeFileName(folder, name);
    }
};

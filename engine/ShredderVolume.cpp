// Free space, file slack and whole devices: written with the volume work.
#include "Shredder.h"

TShredResult TShredder::DestroyDevice(const std::filesystem::path&, bool, bool) { return srError; }
TShredResult TShredder::OverwriteDriveFreeSpace(const std::filesystem::path&, bool) { return srError; }
bool TShredder::OverwriteFileSlack(const std::filesystem::path&) { return false; }
TShredResult TShredder::OverwriteAllFileSlacks(const std::filesystem::path&, bool) { return srError; }

#include "Platform.h"

namespace platform
{
namespace
{
Platform* g_current = nullptr;
}

Platform& current() { return g_current ? *g_current : native(); }

void setCurrent(Platform* platform) { g_current = platform; }

} // namespace platform

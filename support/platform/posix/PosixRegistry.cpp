// The registry on POSIX systems: there is none, and every call says so.

#include "support/platform/Registry.h"

namespace platform
{
namespace
{
class NoRegistry : public Registry
{
  public:
    bool present() const override { return false; }
    std::unique_ptr<RegistryKey> openKey(RegistryRoot, const std::string&, SysError& error) override
    {
        error = errNotSupported();
        return nullptr;
    }
    SysError deleteKey(RegistryRoot, const std::string&) override { return errNotSupported(); }
};
} // namespace

Registry& nativeRegistry()
{
    static NoRegistry registry;
    return registry;
}

} // namespace platform

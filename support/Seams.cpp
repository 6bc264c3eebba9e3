/*
 * Keeps the installed dialog factory and message pump in function-local statics, so each exists on
 * first use. Both calls fall back to headless behaviour when nothing is installed.
 */
#include "Seams.h"

#include <utility>

namespace seams
{
namespace
{
ProgressDialogFactory& factory()
{
    static ProgressDialogFactory f;
    return f;
}
std::function<void()>& pump()
{
    static std::function<void()> p;
    return p;
}
} // namespace

void setProgressDialogFactory(ProgressDialogFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<ProgressDialog> createProgressDialog()
{
    if (factory()) {
        // A factory that yields nullptr also falls back to a StoringProgressDialog.
        if (auto dialog = factory()()) {
            return dialog;
        }
    }
    return std::make_unique<StoringProgressDialog>();
}

void setMessagePump(std::function<void()> p)
{
    pump() = std::move(p);
}

void processMessages()
{
    if (pump()) {
        pump()();
    }
}

} // namespace seams

#pragma once
// A headless progress dialog that records what the engine did with it, for
// tests that install it through seams::setProgressDialogFactory.

#include "support/Seams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{

/// What the engine did with the progress dialogs it created (shared by all of
/// them), and when their Cancel starts to answer true.
struct DialogLog
{
    int created = 0;
    bool shown = false;
    bool showTimeRemaining = false; ///< as the last dialog left it
    std::vector<std::string> titles;
    std::int64_t lastMax = 0; ///< the last seti64Max
    int cancelFromCall = 0;   ///< Cancel() answers true from this call on (0: never)
    int cancelCalls = 0;
};

class RecordingDialog : public seams::StoringProgressDialog
{
  public:
    explicit RecordingDialog(DialogLog& log) : m_log(log) { ++m_log.created; }
    ~RecordingDialog() override { m_log.showTimeRemaining = ShowTimeRemaining(); }
    RecordingDialog(const RecordingDialog&) = delete;
    RecordingDialog& operator=(const RecordingDialog&) = delete;

    void setTitle(const std::string& title) override
    {
        m_log.titles.push_back(title);
        StoringProgressDialog::setTitle(title);
    }
    void seti64Max(std::int64_t value) override
    {
        m_log.lastMax = value;
        StoringProgressDialog::seti64Max(value);
    }
    void showModeless() override { m_log.shown = true; }
    bool Cancel() const override
    {
        ++m_log.cancelCalls;
        return (m_log.cancelFromCall > 0 && m_log.cancelCalls >= m_log.cancelFromCall) ||
               StoringProgressDialog::Cancel();
    }

  private:
    DialogLog& m_log;
};

} // namespace testsupport

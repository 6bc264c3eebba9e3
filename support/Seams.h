#pragma once
// The GUI-free seams through which the engine reaches its user.
//
// The engine runs on the caller's thread. Between blocks it updates a progress
// dialog and runs the caller's event loop once; that is how a click on Cancel
// (or Ctrl-C in the CLI) reaches it. The engine only knows these interfaces;
// the GUI installs Qt implementations, the CLI a terminal bar, and tests and
// silent runs keep the headless defaults.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace seams
{

/// The progress window of one engine operation. Writing a position updates
/// the window and runs the event loop once (an implementation may do both).
class ProgressDialog
{
  public:
    virtual ~ProgressDialog() = default;

    virtual void setTitle(const std::string& title) = 0;
    virtual std::string Title() const = 0;
    virtual void setShowTimeRemaining(bool show) = 0;
    virtual bool ShowTimeRemaining() const = 0;

    virtual void seti64Min(std::int64_t value) = 0;
    virtual std::int64_t i64Min() const = 0;
    virtual void seti64Max(std::int64_t value) = 0;
    virtual std::int64_t i64Max() const = 0;
    virtual void seti64Position(std::int64_t value) = 0;
    virtual std::int64_t i64Position() const = 0;
    /// Position := i64Max - value.
    virtual void seti64InversePosition(std::int64_t value) = 0;
    /// Position := position + 1.
    virtual void i64IncPosition() = 0;

    /// Set once the user asked to cancel; stays set.
    virtual bool Cancel() const = 0;
    /// Shows the window without blocking (the engine never shows it modally).
    virtual void showModeless() = 0;
};

/// A dialog that only stores its values: what tests and headless runs get.
class StoringProgressDialog : public ProgressDialog
{
  public:
    void setTitle(const std::string& title) override { m_title = title; }
    std::string Title() const override { return m_title; }
    void setShowTimeRemaining(bool show) override { m_showTimeRemaining = show; }
    bool ShowTimeRemaining() const override { return m_showTimeRemaining; }
    void seti64Min(std::int64_t value) override { m_min = value; }
    std::int64_t i64Min() const override { return m_min; }
    void seti64Max(std::int64_t value) override { m_max = value; }
    std::int64_t i64Max() const override { return m_max; }
    void seti64Position(std::int64_t value) override { m_position = value; }
    std::int64_t i64Position() const override { return m_position; }
    void seti64InversePosition(std::int64_t value) override { seti64Position(m_max - value); }
    void i64IncPosition() override { seti64Position(m_position + 1); }
    bool Cancel() const override { return m_cancel; }
    void showModeless() override { m_shown = true; }

    /// Headless-only: lets a test press Cancel.
    void setCancel(bool cancel) { m_cancel = cancel; }
    bool shown() const { return m_shown; }

  private:
    std::string m_title;
    bool m_showTimeRemaining = false;
    std::int64_t m_min = 0;
    std::int64_t m_max = 0;
    std::int64_t m_position = 0;
    bool m_cancel = false;
    bool m_shown = false;
};

using ProgressDialogFactory = std::function<std::unique_ptr<ProgressDialog>()>;

/// Installs the factory the engine uses for its dialogs; an empty function
/// restores the headless default (StoringProgressDialog).
void setProgressDialogFactory(ProgressDialogFactory factory);
/// A new dialog from the installed factory.
std::unique_ptr<ProgressDialog> createProgressDialog();

/// Installs "run the event loop once"; an empty function restores the no-op.
void setMessagePump(std::function<void()> pump);
/// Runs the installed event loop once.
void processMessages();

} // namespace seams

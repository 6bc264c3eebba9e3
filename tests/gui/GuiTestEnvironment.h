#pragma once
// Included once by each GUI test program: a QApplication on the offscreen
// platform for the whole run, and helpers to act on a modal window while it
// runs its own event loop.

#include "tests/support/ForwardingPlatform.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace guitest
{

/// The machine's own system, except that no drive counts as flash storage:
/// what a run says then does not depend on the disk the tests run on. (A test
/// of flash storage hands its window a system of its own.)
class RotatingDisks : public testsupport::ForwardingPlatform
{
  public:
    Storage storageOf(const platform::Path&) override { return Storage::Rotating; }
};

class QtEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        platform::setCurrent(&m_system);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override
    {
        m_app.reset();
        platform::setCurrent(nullptr);
    }

  private:
    RotatingDisks m_system;
    int m_argc = 1;
    char m_name[16] = "tarvolin-tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

/// Once a modal widget of type W is up, runs act on it (from inside its event
/// loop). Keeps looking until one appears.
template <typename W> void whenModal(std::function<void(W&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*widget);
        }
    });
    timer->start();
}

/// The visible top-level widgets of type W.
template <typename W> QList<W*> visibleTopLevels()
{
    QList<W*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* w = qobject_cast<W*>(widget); w != nullptr && w->isVisible()) {
            found.append(w);
        }
    }
    return found;
}

} // namespace guitest

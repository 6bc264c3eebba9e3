#include "RunProgress.h"

#include "KVBProgressDlg.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
TRunProgress* currentRun = nullptr;
} // namespace

TRunProgress::TRunProgress(int itemCount, Clock clock)
    : m_itemCount(std::max(itemCount, 0)), m_clock(clock ? std::move(clock) : Clock(&TKVBProgressDialog::Now)),
      m_start(m_clock()), m_previous(currentRun)
{
    currentRun = this;
}

TRunProgress::~TRunProgress()
{
    if (currentRun == this) {
        currentRun = m_previous;
    }
}

TRunProgress* TRunProgress::current()
{
    return currentRun;
}

void TRunProgress::startItem(const QString& name, int index)
{
    m_itemName = name;
    m_itemIndex = index;
    m_pass = 0;
    m_passes = 0;
    emit changed();
}

void TRunProgress::startPass(int pass, int passes)
{
    m_pass = pass;
    m_passes = passes;
    emit changed();
}

double TRunProgress::itemFraction(double passFraction) const
{
    if (m_passes <= 0 || m_pass <= 0) {
        return 0.0;
    }
    const double passes = std::min(m_pass - 1, m_passes) + std::clamp(passFraction, 0.0, 1.0);
    return std::clamp(passes / m_passes, 0.0, 1.0);
}

double TRunProgress::runFraction(double passFraction) const
{
    if (m_itemCount <= 0) {
        return 0.0;
    }
    const int done = std::clamp(m_itemIndex - 1, 0, m_itemCount);
    return std::clamp((done + itemFraction(passFraction)) / m_itemCount, 0.0, 1.0);
}

double TRunProgress::remainingDays(double runFraction) const
{
    const double elapsed = m_clock() - m_start;
    if (runFraction <= 0.0 || elapsed <= 0.0) {
        return -1.0;
    }
    const double remaining = elapsed / runFraction * (1.0 - std::min(runFraction, 1.0));
    return std::isfinite(remaining) ? remaining : -1.0;
}

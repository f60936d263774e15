#pragma once

// What a long step (loading a large track, reading many tiles) tells the window that waits for it,
// and what it asks: how far it has got, and whether the user has cancelled. Called from the thread
// the step runs on; an implementation is safe to call from any thread.

#include <atomic>

namespace tozelka {

class Progress {
public:
    virtual ~Progress() = default;
    // How much of the work is done, 0 to 1.
    virtual void setFraction(double fraction) = 0;
    // True once the user has asked to stop; the step then ends as soon as it can, changing nothing.
    virtual bool cancelled() const = 0;
};

// For steps run where nobody watches (the batch tool, tests): never cancelled.
class NoProgress final : public Progress {
public:
    void setFraction(double) override {}
    bool cancelled() const override { return false; }
};

// A progress that a test or a caller can cancel and read.
class SharedProgress final : public Progress {
public:
    void setFraction(double fraction) override { m_fraction.store(fraction, std::memory_order_relaxed); }
    bool cancelled() const override { return m_cancelled.load(std::memory_order_relaxed); }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    double fraction() const { return m_fraction.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_fraction{0};
    std::atomic<bool> m_cancelled{false};
};

} // namespace tozelka

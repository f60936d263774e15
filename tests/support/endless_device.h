#pragma once

// A device that gives `prefix`, then `pattern` over and over, for ever: what a reader takes from
// it shows whether the reader stops on its own.

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

namespace tozelka::testing {

class EndlessDevice : public QIODevice {
public:
    EndlessDevice(QByteArray prefix, QByteArray pattern) : m_prefix(std::move(prefix)), m_pattern(std::move(pattern))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesGiven() const { return m_given; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        for (qint64 i = 0; i < maxSize; ++i, ++m_given)
            data[i] = m_given < m_prefix.size() ? m_prefix[m_given]
                                                : m_pattern[(m_given - m_prefix.size()) % m_pattern.size()];
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_prefix;
    QByteArray m_pattern;
    qint64 m_given = 0;
};

} // namespace tozelka::testing

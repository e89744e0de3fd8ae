#pragma once

#include <QByteArray>
#include <QFile>

// This process's memory as the kernel counts it, for tests that bound what
// a piece of work holds at its peak.

// A line of this process's memory status in KiB (VmRSS, VmHWM); -1 when
// it cannot be read.
inline double StatusKb(const char* Key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(Key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble();
    return -1;
}

// Sets the process's peak memory back to what it holds now.
inline bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

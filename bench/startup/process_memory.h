// What a process holds in memory, read from outside (/proc/PID/smaps_rollup), and the median the start-up
// benchmarks print.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <vector>

namespace benchmem {

// "Rss" and "Pss" of the whole process, in kB; -1 where the process (or the file) is gone.
struct Memory {
    long rssKb = -1, pssKb = -1;
    double rssMb() const { return rssKb / 1024.0; }
    double pssMb() const { return pssKb / 1024.0; }
};

inline Memory memoryOf(qint64 pid)
{
    Memory m;
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "Rss:")
            m.rssKb = parts[1].toLong();
        else if (parts.size() >= 2 && parts[0] == "Pss:")
            m.pssKb = parts[1].toLong();
    }
    return m;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace benchmem

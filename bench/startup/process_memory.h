// What a process holds in memory, read from outside (/proc/PID/smaps_rollup), and the median the start-up
// benchmarks print.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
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

// Resident kB per mapping of the process (/proc/PID/smaps), summed over a file's mappings; anonymous
// mappings under their kind ("[heap]", "[anon]", "[stack]"...). Largest first.
inline std::vector<std::pair<QString, long>> residentByMapping(qint64 pid)
{
    std::vector<std::pair<QString, long>> out;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QString current;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.isEmpty() || parts[0].isEmpty())
            continue;
        if (!parts[0].endsWith(':')) {
            // A mapping's first line: range perms offset dev inode [path]
            current = parts.size() >= 6 ? QString::fromLocal8Bit(parts.mid(5).join(' ')) : QStringLiteral("[anon]");
        } else if (parts[0] == "Rss:" && parts.size() >= 2) {
            const long kb = parts[1].toLong();
            auto it = std::find_if(out.begin(), out.end(), [&](const auto &e) { return e.first == current; });
            if (it == out.end())
                out.emplace_back(current, kb);
            else
                it->second += kb;
        }
    }
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return out;
}

// The files mapped into the process whose path contains one of names.
inline QStringList mappedOf(qint64 pid, const QStringList &names)
{
    QStringList found;
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.simplified().split(' ').value(5));
        for (const QString &name : names)
            if (path.contains(name) && !found.contains(name))
                found << name;
    }
    return found;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace benchmem

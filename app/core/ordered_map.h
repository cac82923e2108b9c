#pragma once
// A map that keeps insertion order (the order a reply listed its entries is the order screens show them).
// Replacing the value of an existing key keeps its place.

#include <QList>
#include <QPair>

#include <algorithm>

template<class K, class V>
class OrderedMap {
public:
    using Entry = QPair<K, V>;

    bool contains(const K &key) const { return indexOf(key) >= 0; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }

    void insert(const K &key, const V &value)
    {
        const qsizetype i = indexOf(key);
        if (i >= 0)
            m_entries[i].second = value;
        else
            m_entries.append({key, value});
    }

    // Inserts only when the key is absent; true when it inserted.
    bool putIfAbsent(const K &key, const V &value)
    {
        if (contains(key))
            return false;
        m_entries.append({key, value});
        return true;
    }

    V value(const K &key, const V &fallback = V()) const
    {
        const qsizetype i = indexOf(key);
        return i >= 0 ? m_entries[i].second : fallback;
    }

    bool remove(const K &key)
    {
        const qsizetype i = indexOf(key);
        if (i < 0)
            return false;
        m_entries.removeAt(i);
        return true;
    }

    QList<K> keys() const
    {
        QList<K> out;
        for (const auto &e : m_entries)
            out << e.first;
        return out;
    }

    QList<V> values() const
    {
        QList<V> out;
        for (const auto &e : m_entries)
            out << e.second;
        return out;
    }

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    qsizetype indexOf(const K &key) const
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == key)
                return i;
        return -1;
    }

    QList<Entry> m_entries;
};

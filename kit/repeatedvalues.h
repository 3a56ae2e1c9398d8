#pragma once

#include <QByteArray>
#include <QVariant>
#include <cstring>
#include <vector>

namespace kit {

// The values of one result column already decoded, by their bytes. Lot columns such as product, colour,
// grade or sale day hold few distinct values: a repeat costs a compare and shares the decoded value instead
// of converting and allocating again. A column of mostly distinct values (numbers, notes, creation times)
// stops being looked in after a few rows, so it costs next to nothing either.
class RepeatedValues {
public:
    static constexpr int Capacity = 32; // distinct values kept per column
    static constexpr int Trial = 64;    // look-ups before a column with fewer hits than misses is given up

    // The value decoded before from the same bytes; null when there is none.
    const QVariant *find(const char *data, qsizetype size)
    {
        if (m_off)
            return nullptr;
        ++m_lookups;
        for (const Entry &entry : m_entries) {
            if (entry.bytes.size() == size && std::memcmp(entry.bytes.constData(), data, size_t(size)) == 0) {
                ++m_hits;
                return &entry.value;
            }
        }
        if (m_lookups >= Trial && m_hits * 2 < m_lookups) {
            m_off = true;
            m_entries.clear();
        }
        return nullptr;
    }

    void add(const char *data, qsizetype size, const QVariant &value)
    {
        if (!m_off && int(m_entries.size()) < Capacity)
            m_entries.push_back({QByteArray(data, size), value});
    }

private:
    struct Entry {
        QByteArray bytes;
        QVariant value;
    };
    std::vector<Entry> m_entries;
    int m_lookups = 0;
    int m_hits = 0;
    bool m_off = false;
};

} // namespace kit

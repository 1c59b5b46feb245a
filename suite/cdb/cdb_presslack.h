#pragma once
// Preserved router slacks of a chip: hold slacks of sensitive routing
// elements (or atom locations) that later routing keeps in mind. Kept in
// snapshots.
#include <cstdint>
#include <vector>

class CDB_RE_ROUTING;

class CDB_RE_PRESSLACK {
public:
    CDB_RE_PRESSLACK() = default;
    // key: a routing gid or an atom location index; seconds.
    CDB_RE_PRESSLACK(std::uint32_t key, float setup_slack, float hold_slack)
        : m_key(key), m_setup_slack(setup_slack), m_hold_slack(hold_slack) {}

    std::uint32_t get_key() const { return m_key; }
    float get_setup_slack() const { return m_setup_slack; }
    float get_hold_slack() const { return m_hold_slack; }
    bool operator==(const CDB_RE_PRESSLACK& o) const = default;

private:
    std::uint32_t m_key = 0xFFFFFFFFu;
    float m_setup_slack = 0.0f;
    float m_hold_slack = 0.0f;
};

using CDB_RE_PRESSLACK_CONTAINER = std::vector<CDB_RE_PRESSLACK>;

class CDB_RE_PRESSLACK_UTIL {
public:
    // The records of the containers (nulls skipped), each container's in
    // order, one per key: the first record of a key wins. The routing is
    // the chip's the slacks belong to; it does not filter.
    static CDB_RE_PRESSLACK_CONTAINER merge_partition_slacks(const std::vector<const CDB_RE_PRESSLACK_CONTAINER*>& containers,
                                                             const CDB_RE_ROUTING* routing);
};

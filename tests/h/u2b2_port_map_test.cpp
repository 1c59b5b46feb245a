// Port maps: the container forms, the store iterator over them, and the
// port-map database keyed by logical port.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "h/u2b2_port_map_sys.h"
#include "suite/testkit/suite_test.h"

namespace {

using U2b2Test = suite_test::WORLD_TEST;

// Collects the decoded values of one type in iteration order. The iterator yields raw storage
// words, hence storage_to_value().
std::vector<std::uint32_t> values(const U2B2_PORT_MAP_CONTAINER& c, U2B2_PORT_MAP_TYPE_ENUM type) {
    std::vector<std::uint32_t> out;
    for (auto it = c.begin(type); it != c.end(type); ++it)
        out.push_back(U2B2_PORT_MAP_CONTAINER::storage_to_value(*it));
    return out;
}

// Adds the stores in the order given, which is the order the iterator must return them in.
U2B2_PORT_MAP_CONTAINER made(const std::vector<U2B2_PORT_MAP_STORE>& stores) {
    U2B2_PORT_MAP_CONTAINER c;
    for (const auto& s : stores) c.add(static_cast<U2B2_PORT_MAP_TYPE_ENUM>(s.type), s.value);
    return c;
}

const auto T1 = U2B2_PORT_MAP_TYPE_PHYSICAL;
const auto T2 = static_cast<U2B2_PORT_MAP_TYPE_ENUM>(2);

// Each row fixes the form chosen for a number of stores: a single element held directly, a list
// tagged in bit 0 of its first word for three or four stores, and an untagged list for six. The
// two types are interleaved to show that iteration by type skips the others and keeps their order.
TEST_F(U2b2Test, StoreIteratorOverEveryForm) {
    struct ROW {
        std::vector<U2B2_PORT_MAP_STORE> stores;
        bool single, tagged;
        std::vector<std::uint32_t> type1, type2;
    };
    const ROW rows[] = {
        {{}, false, false, {}, {}},
        {{{1, 7}}, true, false, {7}, {}},
        {{{2, 7}}, true, false, {}, {7}},
        {{{2, 5}, {1, 6}, {2, 7}}, false, true, {6}, {5, 7}},
        {{{1, 1}, {1, 2}, {2, 3}, {1, 4}}, false, true, {1, 2, 4}, {3}},
        {{{2, 1}, {2, 2}, {2, 3}, {2, 4}, {1, 5}, {2, 6}}, false, false, {5}, {1, 2, 3, 4, 6}},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}, false, false, {1, 2, 3, 4, 5, 6}, {}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.stores.size());
        U2B2_PORT_MAP_CONTAINER c = made(r.stores);
        EXPECT_EQ(r.single, c.is_single_elem());
        EXPECT_EQ(!r.stores.empty(), c.has_stores());
        // m_list is read only when the container holds a list; an empty or single-element
        // container does not use that form.
        if (!r.stores.empty() && !r.single) {
            EXPECT_EQ(r.tagged, (c.m_list[0] & 1u) != 0);
        }
        EXPECT_EQ(r.type1, values(c, T1));
        EXPECT_EQ(r.type2, values(c, T2));
        // Counting by iterator must agree with the number of matching stores, so skipped stores
        // are not counted.
        EXPECT_EQ(static_cast<std::ptrdiff_t>(r.type1.size()), std::distance(c.begin(T1), c.end(T1)));
        // Copies decode the same.
        U2B2_PORT_MAP_CONTAINER copy = c;
        EXPECT_EQ(r.type2, values(copy, T2));
    }
}

TEST_F(U2b2Test, SingleElementValidityFlag) {
    U2B2_PORT_MAP_CONTAINER c = made({{2, 9}});
    // A single element of another type makes begin() equal to end() at once, and the iterator is
    // not valid.
    U2B2_PORT_MAP_STORE_ITERATOR wrong = c.begin(T1);
    EXPECT_FALSE(wrong.is_valid());
    EXPECT_TRUE(wrong == c.end(T1));
    U2B2_PORT_MAP_STORE_ITERATOR right = c.begin(T2);
    EXPECT_TRUE(right.is_valid());
    EXPECT_EQ(9u, right->value);
    // The postfix form returns the iterator as it was, still valid, while the original moves on to
    // the end.
    U2B2_PORT_MAP_STORE_ITERATOR before = right++;
    EXPECT_TRUE(before.is_valid());
    EXPECT_FALSE(right.is_valid());
    EXPECT_TRUE(right == c.end(T2));
}

TEST_F(U2b2Test, DatabaseByLogicalPort) {
    KSYM dataa = KSYM::use(KSYM_NS_INPUT_PORT, "DATAA");
    KSYM q = KSYM::use(KSYM_NS_OUTPUT_PORT, "Q");
    // a0 and a1 differ only in their index and must still be separate keys.
    CDB_ATOM_LOGICAL_PORT a0(5, dataa, 0), a1(5, dataa, 1), out(6, q, 0);
    U2B2_PORT_MAP_DB db;
    EXPECT_TRUE(db.begin_port_maps() == db.end_port_maps());
    // Looking up an unmapped port gives an empty range and does not map the port: a0 is asked for
    // first here, yet the first entry later on is still 'out'.
    EXPECT_TRUE(db.get(a0).empty());
    db.add(out, T1, 0x80000010u);
    db.add(a0, T1, 0x80000001u);
    db.add(a0, T1, 0x80000002u);
    db.add(a1, T2, 0x80000003u);
    EXPECT_EQ(2, std::distance(db.get(a0).begin(), db.get(a0).end()));
    EXPECT_EQ(0x80000001u, U2B2_PORT_MAP_CONTAINER::storage_to_value(*db.get(a0, true).begin()));
    // The type defaults to T1, and the only store of a1 has type T2, so the plain lookup finds
    // nothing.
    EXPECT_TRUE(db.get(a1).empty());
    EXPECT_EQ(1, std::distance(db.get(a1, T2).begin(), db.get(a1, T2).end()));
    ASSERT_EQ(3u, db.size());
    EXPECT_TRUE(db.begin_port_maps()->port == out);  // first mapped first

    EXPECT_TRUE(db.remove(a0, T1, 0x80000001u));
    EXPECT_FALSE(db.remove(a0, T1, 0x80000001u));
    // Down to one store, the container goes back from the list to the single-element form.
    EXPECT_TRUE(db.find(a0)->is_single_elem());
    EXPECT_TRUE(db.remove(out, T1, 0x80000010u));  // the last store takes the port with it
    EXPECT_EQ(2u, db.size());
    EXPECT_TRUE(db.begin_port_maps()->port == a0);

    U2B2_PORT_MAP_DB other;
    other.add(a0, T1, 0x80000002u);  // already there
    other.add(a0, T1, 0x80000004u);
    other.add(out, T1, 0x80000011u);
    // The store of a0 that both databases hold is not added twice, so a0 ends with two. 'out' was
    // removed above and is mapped anew, which brings the ports back to three.
    db.merge(&other);
    EXPECT_EQ(2, std::distance(db.get(a0).begin(), db.get(a0).end()));
    EXPECT_EQ(3u, db.size());
    EXPECT_TRUE(db.remove_port(a1));
    db.reset();
    EXPECT_TRUE(db.begin_port_maps() == db.end_port_maps());
    EXPECT_EQ(nullptr, db.find(a0));
}

// Ports dropped by atom, one by one and added again keep the first-mapped
// order of the rest, and each lookup finds its own port's stores.
TEST_F(U2b2Test, DroppingAtomsPortsKeepsOrderAndLookups) {
    KSYM dataa = KSYM::use(KSYM_NS_INPUT_PORT, "DATAA");
    U2B2_PORT_MAP_DB db;
    // A plain list that mirrors the database: each change below is made to both, and the two are
    // compared at the end.
    std::vector<std::pair<CDB_ATOM_LOGICAL_PORT, std::uint32_t>> expected;  // in map order
    auto add = [&](std::uint32_t atom, std::uint16_t index) {
        const CDB_ATOM_LOGICAL_PORT port(atom, dataa, index);
        const std::uint32_t value = 0x80000000u | (atom * 16 + index);
        db.add(port, T1, value);
        expected.emplace_back(port, value);
    };
    for (std::uint32_t atom = 1; atom <= 6; ++atom)
        for (std::uint16_t index = 0; index < 2; ++index) add(atom, index);
    // Drops atoms 1, 3 and 5, leaving the six ports of atoms 2, 4 and 6.
    db.remove_atom_ports([](std::uint32_t atom) { return atom % 2 == 1; });
    std::erase_if(expected, [](const auto& e) { return e.first.get_atom_id() % 2 == 1; });
    add(7, 0);  // into freed slots
    // This port was mapped before and dropped; mapped again, it belongs at the end and not in its
    // old place.
    add(3, 1);
    EXPECT_TRUE(db.remove_port(CDB_ATOM_LOGICAL_PORT(4, dataa, 0)));
    std::erase_if(expected, [&](const auto& e) { return e.first == CDB_ATOM_LOGICAL_PORT(4, dataa, 0); });
    add(9, 0);

    // Six ports kept, two added, one removed and one added make eight. The size must match before
    // the loop, which advances the iterator without testing for the end.
    ASSERT_EQ(expected.size(), db.size());
    auto it = db.begin_port_maps();
    for (const auto& [port, value] : expected) {
        EXPECT_TRUE(it->port == port);
        ++it;
        ASSERT_NE(nullptr, db.find(port));
        EXPECT_EQ(value, U2B2_PORT_MAP_CONTAINER::storage_to_value(*db.get(port, T1).begin()));
    }
    // Atom 3 is left out because one of its ports was mapped again.
    for (std::uint32_t atom : {1u, 5u}) EXPECT_EQ(nullptr, db.find(CDB_ATOM_LOGICAL_PORT(atom, dataa, 0)));
}

// Thousands of ports, long probe runs among them: single ports and whole
// atoms dropped, ports mapped again, and a copy of the database. Every
// port left keeps its stores (also the six-store lists, which move with
// their entries), the map order is the first-mapped order, and a dropped
// port is found nowhere.
TEST_F(U2b2Test, ManyPortsStayFoundThroughDropsAndCopies) {
    const KSYM ports[] = {KSYM::use(KSYM_NS_INPUT_PORT, "DATAA"), KSYM::use(KSYM_NS_INPUT_PORT, "DATAB"),
                          KSYM::use(KSYM_NS_OUTPUT_PORT, "Q")};
    U2B2_PORT_MAP_DB db;
    struct MAPPED {
        CDB_ATOM_LOGICAL_PORT port;
        std::vector<std::uint32_t> values;
    };
    std::vector<MAPPED> expected;  // in map order
    std::vector<CDB_ATOM_LOGICAL_PORT> dropped;
    // Maps one port in both the database and the mirror. The number of stores varies from port to
    // port: six when atom + index is a multiple of 7, otherwise one or two, so single elements and
    // both short and long lists occur. Atom 5 with index 2 gets six, atom 1 with index 1 gets one.
    auto map = [&](std::uint32_t atom, int p, std::uint16_t index) {
        const CDB_ATOM_LOGICAL_PORT port(atom, ports[p], index);
        MAPPED m{port, {}};
        const std::uint32_t stores = (atom + index) % 7 == 0 ? 6 : 1 + (atom + index) % 2;
        for (std::uint32_t k = 0; k < stores; ++k) {
            // The counter k stays below 6 and fits in the low four bits, so the stores of one port
            // are all different.
            m.values.push_back(0x80000000u | (atom << 8) | (index << 4) | k);
            db.add(port, T1, m.values.back());
        }
        expected.push_back(m);
    };
    auto drop_if = [&](auto pred) {
        // The ports must be noted before the erase, which destroys their entries.
        for (const MAPPED& m : expected)
            if (pred(m)) dropped.push_back(m.port);
        std::erase_if(expected, pred);
    };
    for (std::uint32_t atom = 0; atom < 1500; ++atom)
        for (int p = 0; p < 3; ++p) map(atom, p, static_cast<std::uint16_t>(atom % 3));
    // One port at a time, from the front, the middle and the back.
    for (std::size_t k = 0; k < 300; ++k) {
        // The large multiplier scatters the positions over the whole list, whose length shrinks by
        // one each round.
        const std::size_t at = (k * 7919) % expected.size();
        // Copied by value, because drop_if() erases from 'expected' while its predicate still
        // compares with this port.
        const CDB_ATOM_LOGICAL_PORT port = expected[at].port;
        ASSERT_TRUE(db.remove_port(port));
        drop_if([&](const MAPPED& m) { return m.port == port; });
    }
    // A store at a time: the port goes with its last one.
    for (std::size_t k = 0; k < 100; ++k) {
        MAPPED& m = expected[(k * 104729) % expected.size()];
        ASSERT_TRUE(db.remove(m.port, T1, m.values.back()));
        // The second removal must fail, also when the first one took the whole port away.
        EXPECT_FALSE(db.remove(m.port, T1, m.values.back()));
        m.values.pop_back();
        if (m.values.empty()) {
            // Again a copy: m refers into the vector that drop_if() is about to change.
            const CDB_ATOM_LOGICAL_PORT port = m.port;
            drop_if([&](const MAPPED& e) { return e.port == port; });
        }
    }
    db.remove_atom_ports([](std::uint32_t atom) { return atom % 5 == 2; });
    drop_if([](const MAPPED& m) { return m.port.get_atom_id() % 5 == 2; });
    for (std::uint32_t atom = 1500; atom < 2500; ++atom) map(atom, 0, 1);
    // Keeps only ports that are not mapped now, since each one left in 'dropped' must be found
    // nowhere.
    std::erase_if(dropped, [&](const CDB_ATOM_LOGICAL_PORT& d) {
        return std::any_of(expected.begin(), expected.end(), [&](const MAPPED& m) { return m.port == d; });
    });

    const U2B2_PORT_MAP_DB copy = db;
    // The cast gives both list elements the same pointer type; db is not const and copy is, and
    // the loop's list cannot be deduced from two types.
    for (const U2B2_PORT_MAP_DB* each : {static_cast<const U2B2_PORT_MAP_DB*>(&db), &copy}) {
        ASSERT_EQ(expected.size(), each->size());
        auto it = each->begin_port_maps();
        for (const MAPPED& m : expected) {
            ASSERT_TRUE(it->port == m.port);
            ++it;
            const U2B2_PORT_MAP_CONTAINER* found = each->find(m.port);
            ASSERT_NE(nullptr, found);
            // Compares the full list of values, so a six-store list that was damaged when its
            // entry moved or was copied would show here.
            EXPECT_EQ(m.values, values(*found, T1));
        }
        for (const CDB_ATOM_LOGICAL_PORT& d : dropped) EXPECT_EQ(nullptr, each->find(d));
    }
}

}  // namespace

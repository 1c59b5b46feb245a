// Snapshot names, delay conversion and the timing edge records.
#include "h/fdrgn_delay_sys.h"
#include "h/khd_enum_sys.h"
#include "suite/testkit/suite_test.h"
#include "suite/timing/tdb.h"

namespace {

using SmallShared = suite_test::WORLD_TEST;

// A name matches only in full and in exact case: a capital letter or a trailing blank makes the
// parse fail.
TEST_F(SmallShared, SnapshotNamesParseExactly) {
    struct CASE {
        const char* text;
        bool ok;
        int value;
    };
    for (CASE c : {CASE{"none", true, 0}, CASE{"synthesized", true, 5}, CASE{"placed", true, 8},
                   CASE{"final", true, 12}, CASE{"_all", true, 13}, CASE{"invalid", true, 16},
                   CASE{"Placed", false, 9}, CASE{"placed ", false, 9}}) {
        // Starts from ROUTED, value 9, which is what the failing rows expect to find unchanged.
        KHD_SNAPSHOT s(KHD_SNAPSHOT_BASE::ROUTED);
        // Preset to the wrong answer, so the test passes only if from_string() writes the flag in
        // both outcomes.
        bool ok = !c.ok;
        s.from_string(c.text, &ok);
        EXPECT_EQ(c.ok, ok) << c.text;
        EXPECT_EQ(c.value, static_cast<int>(s.value())) << c.text;  // a failed parse keeps the value
    }
    EXPECT_STREQ("early_placed", KHD_SNAPSHOT(KHD_SNAPSHOT_BASE::EARLY_PLACED).to_string());
}

// Without a flag to report through, a failed parse raises an internal error, and an empty string
// has a check of its own.
TEST_F(SmallShared, SnapshotParseFailuresWithoutFlagAreInternalErrors) {
    KHD_SNAPSHOT s;
    EXPECT_INTERNAL_ERROR(s.from_string(""), "!str.empty()");
    EXPECT_INTERNAL_ERROR(s.from_string("Placed"), "Parse error: invalid enum string 'Placed'.");
}

TEST_F(SmallShared, DelayConversion) {
    EXPECT_FLOAT_EQ(1e-9f, fdrgn_delay_ps_to_seconds(1000));
    // -2147483647 is a special value that maps to -3e38; scaled like other delays it would be
    // about -0.00215 seconds.
    EXPECT_FLOAT_EQ(-3e38f, fdrgn_delay_ps_to_seconds(-2147483647));
    EXPECT_FLOAT_EQ(-5e-12f, fdrgn_delay_ps_to_seconds(-5));
}

// Ids run on across chunks of 256 records: 300 edges need two chunks, and id 256 is slot 0 of the
// second. Ids out of range, erased or in a dropped chunk give null.
TEST_F(SmallShared, EdgeRecordsByIdAcrossChunks) {
    TDB_NETLIST tn;
    for (int i = 0; i < 300; ++i) tn.add_edge(i, i + 1, 0);
    ASSERT_EQ(2u, tn.m_edge_chunk_count);
    const TDB_EDGE* e256 = tn.get_edge(256);
    ASSERT_NE(nullptr, e256);
    EXPECT_EQ(e256, &tn.m_edge_chunks[1][0]);  // first record of the second chunk
    EXPECT_EQ(256, e256->src_node);
    EXPECT_EQ(TDB_NO_SLACK, e256->worst_setup_slack);
    EXPECT_EQ(nullptr, tn.get_edge(-1));
    EXPECT_EQ(nullptr, tn.get_edge(300));
    tn.erase_edge(5);
    EXPECT_EQ(nullptr, tn.get_edge(5));
    tn.drop_chunk(1);
    EXPECT_EQ(nullptr, tn.get_edge(256));
    EXPECT_NE(nullptr, tn.get_edge(255));
}

// Each edge sits in two chains, by source and by sink: a, b and c share source 0, while c and d
// share sink 3. An erase must mend both.
TEST_F(SmallShared, EdgeChainsFollowInsertionAndSurviveErase) {
    TDB_NETLIST tn;
    int a = tn.add_edge(0, 1, 0);
    int b = tn.add_edge(0, 2, 0);
    int c = tn.add_edge(0, 3, 0);
    int d = tn.add_edge(4, 3, 0);
    EXPECT_EQ(a, tn.first_fanout(0));
    EXPECT_EQ(b, tn.get_edge(a)->next_fanout);
    EXPECT_EQ(c, tn.get_edge(b)->next_fanout);
    EXPECT_EQ(d, tn.get_edge(c)->next_fanin);
    tn.erase_edge(b);
    EXPECT_EQ(c, tn.get_edge(a)->next_fanout);
    // c heads the fanin chain of node 3, so d has to become the head.
    tn.erase_edge(c);
    EXPECT_EQ(d, tn.first_fanin(3));
    // Once built, the chain tails are gone: new edges still go to the ends.
    tn.finish_build();
    const int e = tn.add_edge(0, 3, 0);
    // Nodes 7 and 8 have no edges yet, so f must become the head of both chains.
    const int f = tn.add_edge(7, 8, 0);
    EXPECT_EQ(e, tn.get_edge(a)->next_fanout);
    EXPECT_EQ(e, tn.get_edge(d)->next_fanin);
    EXPECT_EQ(f, tn.first_fanout(7));
    EXPECT_EQ(f, tn.first_fanin(8));
}

}  // namespace

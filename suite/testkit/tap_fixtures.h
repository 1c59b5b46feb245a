#pragma once
// Designs and answers for the post-fit tap flow: instrumentation partitions
// (boundary ports behind which pipeline registers lead to capture logic),
// user partitions nested below the top, periphery ports, LMSC files and the
// instrumentation library's scripted answers.
//
//   DESIGN_BUILDER b("brisa_s1");
//   b.io_in("top|clk").io_in("top|x").ff("top|r")...;
//   nested_user_partition(b, {"top|u", "top|u|v", "U", "V", "top|clk~input", CDB_OPORT_O,
//                             "top|x~input", CDB_OPORT_O});
//   instrumentation_partition(b, {"top|lmsc", "lmsc", {"bp0", "bp1"}, 3, "top|clk~input", CDB_OPORT_O});
//   DESIGN d = b.build();
#include <cstdint>
#include <string>
#include <vector>

#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/spam.h"
#include "suite/testkit/design_builder.h"

namespace suite_test {

// An instrumentation partition: box `box` (made where its name puts it)
// with one input port per boundary port and a last input port "clk", and
// partition `partition` over it. Inside, for each boundary port p:
//   box|p                 the boundary port (a hierarchy input port);
//   box|p_pipe0 .. _pipe<n-1>  the pipeline registers, each driving the
//                         next, the first one reading the port;
//   box|p_capture         the capture logic: a logic cell reading the last
//                         register (the port when there is none);
//   box|p_capture_q       the register the capture logic feeds.
// Every register is clocked through box|clk. Outside, the box's terminal of
// each boundary port (index k, input port type 20) is tied to ground, and
// its "clk" terminal (index = number of ports) reads the clock.
struct INSTRUMENTATION_SPEC {
    std::string box;
    std::string partition;
    std::vector<std::string> ports;
    unsigned pipeline = 3;
    std::string clock;
    std::uint32_t clock_port = CDB_OPORT_O;
};
DESIGN_BUILDER& instrumentation_partition(DESIGN_BUILDER& b, const INSTRUMENTATION_SPEC& spec);

// A user partition two levels below the top: box `outer` (partition
// outer_partition) holding box `inner` (partition inner_partition), which
// holds register inner|r. Both boxes have ports d (input, index 0), clk
// (input, index 1) and q (output, index 2): the data and the clock pass
// both levels into the register, whose output leaves through both q ports.
// Outside, the outer box reads `data` and `clock`; its q (output port type
// 3, index 2) is the caller's to connect.
struct NESTED_PARTITION_SPEC {
    std::string outer;
    std::string inner;
    std::string outer_partition;
    std::string inner_partition;
    std::string clock;
    std::uint32_t clock_port = CDB_OPORT_O;
    std::string data;
    std::uint32_t data_port = CDB_OPORT_O;
};
DESIGN_BUILDER& nested_user_partition(DESIGN_BUILDER& b, const NESTED_PARTITION_SPEC& spec);

// Makes a design pin of the top netlist a periphery port (atom bit 5), as
// the periphery flow marks the pins it owns.
void periphery_port(const DESIGN& d, const std::string& pin);

// The text of an LMSC file listing the taps ({"taps": [{"port", "target"}],
// "refuse"}), and the file written (std::runtime_error when it cannot be).
std::string lmsc_file_text(const std::vector<suite::SPAM_NAMED_TAP>& taps, bool refuse = false);
void write_lmsc_file(const std::string& path, const std::vector<suite::SPAM_NAMED_TAP>& taps, bool refuse = false);

// The instrumentation library's answer to the next requests for taps,
// instead of the LMSC file: the ports by name (looked up among the ports the
// library is given), and whether it refuses the design's tap changes.
void script_spam_taps(const std::vector<suite::SPAM_NAMED_TAP>& taps, bool refuse = false);
// What the library's report operation got, one list per call.
const std::vector<std::vector<suite::SPAM_REPORTED_TAP>>& spam_reports();

// Routing gids kept out of new routes and interconnect-register sites while
// it lives (the current device's blacklist; gids already on it stay).
class EXCLUDED_GIDS {
public:
    explicit EXCLUDED_GIDS(const std::vector<std::uint32_t>& gids);
    ~EXCLUDED_GIDS();
    EXCLUDED_GIDS(const EXCLUDED_GIDS&) = delete;
    EXCLUDED_GIDS& operator=(const EXCLUDED_GIDS&) = delete;

private:
    std::vector<std::uint32_t> m_gids;
};

}  // namespace suite_test

/*
 * Adds ready-made partitions to a design under construction and supplies the answers the tap flow
 * asks for. The two partition functions write boxes, registers and connections into the caller's
 * DESIGN_BUILDER and return it for chaining, so the nodes named as clock and data have to come
 * from the caller. Tap answers go either into an LMSC file or straight into the shared
 * spam_state(), where the reports are also read. EXCLUDED_GIDS changes the current device's
 * blacklist and undoes just its own additions.
 */
#include "suite/testkit/tap_fixtures.h"

#include <fstream>
#include <stdexcept>

#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/io/json_stream.h"

namespace suite_test {

DESIGN_BUILDER& instrumentation_partition(DESIGN_BUILDER& b, const INSTRUMENTATION_SPEC& spec) {
    std::vector<BOX_PORT> ports;
    for (const std::string& p : spec.ports) ports.push_back(BOX_PORT{p, true});
    // The clock port is added after the boundary ports, so its index equals their number: with bp0
    // and bp1 at 0 and 1, clk is 2. The connection at the end of the function counts on this.
    ports.push_back(BOX_PORT{"clk", true});
    b.box(spec.box, ports).partition(spec.partition, spec.box);
    const std::string in = spec.box + "|";
    const std::string clock = in + "clk";
    for (std::size_t k = 0; k < spec.ports.size(); ++k) {
        const std::string port = in + spec.ports[k];
        // from and from_port name the driver of the next stage. They begin at the boundary port
        // and move on with each register, so a pipeline of 2 gives bp0, bp0_pipe0, bp0_pipe1,
        // bp0_capture, and a pipeline of 0 lets the capture cell read the port itself.
        std::string from = port;
        std::uint32_t from_port = CDB_OPORT_PORTOUT;
        for (unsigned s = 0; s < spec.pipeline; ++s) {
            const std::string reg = port + "_pipe" + std::to_string(s);
            b.ff(reg).connect(from, from_port, 0, reg, CDB_IPORT_D).connect(clock, CDB_OPORT_PORTOUT, 0, reg, CDB_IPORT_CLK);
            from = reg;
            from_port = CDB_OPORT_Q;
        }
        const std::string capture = port + "_capture";
        b.lcell(capture, 0xAAAA).connect(from, from_port, 0, capture, CDB_IPORT_DATAA);
        b.ff(capture + "_q")
            .connect(capture, CDB_OPORT_COMBOUT, 0, capture + "_q", CDB_IPORT_D)
            .connect(clock, CDB_OPORT_PORTOUT, 0, capture + "_q", CDB_IPORT_CLK);
        // The index k follows the order of spec.ports, the same order in which the box got its
        // ports.
        b.tie(spec.box, CDB_IPORT_D, static_cast<std::uint16_t>(k), CDB_ATOM_TIE_GND);
    }
    b.connect(spec.clock, spec.clock_port, 0, spec.box, CDB_IPORT_D, static_cast<std::uint16_t>(spec.ports.size()));
    return b;
}

DESIGN_BUILDER& nested_user_partition(DESIGN_BUILDER& b, const NESTED_PARTITION_SPEC& spec) {
    // Both boxes share this list, and its order fixes the indexes used below: d is 0, clk is 1, q
    // is 2. A changed order would need those numbers changed at both levels.
    const std::vector<BOX_PORT> ports = {{"d", true}, {"clk", true}, {"q", false}};
    b.box(spec.outer, ports).partition(spec.outer_partition, spec.outer);
    b.box(spec.inner, ports).partition(spec.inner_partition, spec.inner);
    // Seen from inside, an input port of a box is a node that drives through PORTOUT, and its
    // output port q is a node that is driven on IPORT_D. From outside, the same ports are indexed
    // terminals of the box itself.
    const std::string reg = spec.inner + "|r";
    b.ff(reg)
        .connect(spec.inner + "|d", CDB_OPORT_PORTOUT, 0, reg, CDB_IPORT_D)
        .connect(spec.inner + "|clk", CDB_OPORT_PORTOUT, 0, reg, CDB_IPORT_CLK)
        .connect(reg, CDB_OPORT_Q, 0, spec.inner + "|q", CDB_IPORT_D);
    // The inner box inside the outer netlist: its ports from the outer ones.
    b.connect(spec.outer + "|d", CDB_OPORT_PORTOUT, 0, spec.inner, CDB_IPORT_D, 0)
        .connect(spec.outer + "|clk", CDB_OPORT_PORTOUT, 0, spec.inner, CDB_IPORT_D, 1)
        .connect(spec.inner, CDB_OPORT_PORTOUT, 2, spec.outer + "|q", CDB_IPORT_D);
    b.connect(spec.data, spec.data_port, 0, spec.outer, CDB_IPORT_D, 0)
        .connect(spec.clock, spec.clock_port, 0, spec.outer, CDB_IPORT_D, 1);
    return b;
}

void periphery_port(const DESIGN& d, const std::string& pin) {
    CDB_ATOM_NODE* node = d.atom(pin);
    // Both conditions are needed: a box inside the design also has port nodes, but those belong to
    // a netlist below the top and are refused.
    if (!node->is_port() || node->get_parent_netlist() != d.top())
        throw std::invalid_argument("periphery_port: " + pin + " is not a pin of the top netlist");
    node->set_bit(5);
}

std::string lmsc_file_text(const std::vector<suite::SPAM_NAMED_TAP>& taps, bool refuse) {
    std::string text;
    suite::io::JSON_WRITER w(text);
    w.begin_object().key("taps").begin_array();
    for (const suite::SPAM_NAMED_TAP& t : taps) {
        w.newline().begin_object().key("port").value(t.bp_name).key("target").value(t.target).end_object();
    }
    w.end_array().key("refuse").value(refuse).end_object();
    return text + "\n";
}

void write_lmsc_file(const std::string& path, const std::vector<suite::SPAM_NAMED_TAP>& taps, bool refuse) {
    std::ofstream out(path);
    out << lmsc_file_text(taps, refuse);
    // Flushing before the test brings a failed write into the stream's state. Left to the
    // destructor, the same failure would pass without an exception.
    out.flush();
    if (!out) throw std::runtime_error("write_lmsc_file: cannot write " + path);
}

void script_spam_taps(const std::vector<suite::SPAM_NAMED_TAP>& taps, bool refuse) {
    // Replaces the earlier scripted answer as a whole; the taps are not added to those of a
    // previous call.
    suite::spam_state().scripted_taps = taps;
    suite::spam_state().scripted_refuse = refuse;
}

const std::vector<std::vector<suite::SPAM_REPORTED_TAP>>& spam_reports() { return suite::spam_state().reports; }

EXCLUDED_GIDS::EXCLUDED_GIDS(const std::vector<std::uint32_t>& gids) {
    DYGR_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_dygr_die_info();
    // The device may not have a blacklist yet, so it is set up on first use and the pointer is
    // fetched again afterwards.
    if (die->get_blacklisting() == nullptr) DYGR_BLACKLISTING_LOADER::setup_blacklisting(die);
    DYGR_BLACKLISTING* blacklist = die->get_blacklisting();
    for (std::uint32_t gid : gids) {
        // A gid that is already listed is not remembered, so the destructor leaves it in place.
        // This also makes a gid given twice count once: the second time it is found on the list.
        if (blacklist->is_blacklisted(gid)) continue;
        blacklist->add(gid);
        m_gids.push_back(gid);
    }
}

EXCLUDED_GIDS::~EXCLUDED_GIDS() {
    // The blacklist is looked up again through the current device, so the device that was current
    // at construction must still be current here.
    DYGR_BLACKLISTING* blacklist = DMGR_UTILITY::get_current_device()->get_dygr_die_info()->get_blacklisting();
    for (std::uint32_t gid : m_gids) blacklist->remove(gid);
}

}  // namespace suite_test

/*
 * Evaluates a netlist on demand, walking back from whatever has to be read. SIMULATOR collects
 * pins and registers once; each cycle then sets the inputs, reads the output pins and updates the
 * registers edge by edge. read() resolves a terminal, value() remembers the result of an output
 * and compute() applies the atom's function, calling read() again for its inputs. The remembered
 * values hold only while inputs and registers stand still, so they are cleared around each change.
 * Atoms are held by pointer, so the netlist must not be edited while a SIMULATOR is in use.
 */
#include "suite/testkit/cycle_sim.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <utility>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"

namespace suite_test {

namespace {

struct REGISTER {
    CDB_ATOM_NODE* atom;
    bool falling;  // samples on the falling edge (inverted clock)
    bool value = false;
};

// State of one simulation. run() does not reset the registers, so a second run on the same object
// would continue from the first; the functions below make a new object each time.
class SIMULATOR {
public:
    explicit SIMULATOR(CDB_ATOM_NETLIST* top) {
        for (CDB_ATOM_NODE* atom : top->nodes(CDB_TRAVERSE::LOCAL)) {
            if (atom->get_kind() == CDB_ATOM_KIND::PORT_IN) m_inputs.push_back({atom->get_string_hpath(), atom});
            if (atom->get_kind() == CDB_ATOM_KIND::PORT_OUT) m_outputs.push_back({atom->get_string_hpath(), atom});
        }
        // Sorting by name makes the vectors and the trace columns independent of the traversal
        // order, which an edit of the netlist may change.
        std::sort(m_inputs.begin(), m_inputs.end());
        std::sort(m_outputs.begin(), m_outputs.end());
        // Registers come from the whole hierarchy, pins from the top netlist alone, because port
        // atoms further down are hierarchy ports.
        for (CDB_ATOM_NODE* atom : top->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (!atom->is_ff()) continue;
            const CDB_ATOM_ITERM* clk = atom->get_input_term_by_type(CDB_IPORT_CLK, 0);
            m_registers.push_back({atom, clk != nullptr && clk->is_inverted()});
            m_register_index[atom] = m_registers.size() - 1;
        }
    }

    SIM_TRACE run(unsigned cycles, std::uint32_t seed) {
        std::mt19937 random(seed);
        // One draw per input and cycle: with three inputs, input 1 of cycle 2 gets draw 7, counted
        // from 0. Adding a pin therefore shifts the values of the others.
        return run(cycles, [&](unsigned, std::size_t) { return (random() & 1u) != 0; });
    }

    SIM_TRACE run(const std::vector<std::string>& rows) {
        return run(static_cast<unsigned>(rows.size()), [&](unsigned cycle, std::size_t input) {
            return input < rows[cycle].size() && rows[cycle][input] == '1';
        });
    }

private:
    // `next(cycle, i)` gives input i's value, called in input order.
    template <typename NEXT>
    SIM_TRACE run(unsigned cycles, NEXT next) {
        SIM_TRACE trace;
        for (const auto& [name, atom] : m_outputs) trace.outputs.push_back(name);
        for (unsigned cycle = 0; cycle < cycles; ++cycle) {
            for (std::size_t i = 0; i < m_inputs.size(); ++i) m_input_values[m_inputs[i].second] = next(cycle, i);
            m_values.clear();
            std::string row;
            for (const auto& [name, atom] : m_outputs) {
                // An output pin is read through its first input terminal; without one it gives 0.
                const CDB_ATOM_ITERM* in = nullptr;
                for (const CDB_ATOM_ITERM* t : atom->citerms()) in = in ? in : t;
                row += read(in) ? '1' : '0';
            }
            trace.rows.push_back(row);
            // Clearing between the edges lets a falling-edge register see what rising-edge
            // registers captured in this same cycle.
            edge(false);
            m_values.clear();
            edge(true);
        }
        return trace;
    }

    // The registers of one edge take their next values together.
    void edge(bool falling) {
        // Next values are collected before any is stored, so in a chain r1 to r2 the second
        // register takes r1's old value.
        std::vector<std::pair<std::size_t, bool>> next;
        for (std::size_t i = 0; i < m_registers.size(); ++i)
            if (m_registers[i].falling == falling) next.push_back({i, next_value(m_registers[i])});
        for (const auto& [i, v] : next) m_registers[i].value = v;
    }

    // Without the connection test an inverted open terminal would count as active, since read()
    // turns its 0 into 1.
    bool active(const CDB_ATOM_ITERM* t) { return t != nullptr && (t->is_connected() || t->get_tie() != CDB_ATOM_TIE_NONE) && read(t); }

    // CLRN clears when it reads 0.
    bool async_clear(const CDB_ATOM_NODE* reg) {
        const CDB_ATOM_ITERM* clr = reg->get_input_term_by_type(CDB_IPORT_CLRN, 0);
        return clr != nullptr && !clr->is_used_as(CDB_IPORT_SCLR) &&
               (clr->is_connected() || clr->get_tie() != CDB_ATOM_TIE_NONE) && !read(clr);
    }

    bool next_value(const REGISTER& reg) {
        const CDB_ATOM_NODE* atom = reg.atom;
        // The order sets the priority: a clear wins over an enable that reads 0, and data is taken
        // only when neither applies.
        if (async_clear(atom)) return false;
        const CDB_ATOM_ITERM* clr = atom->get_input_term_by_type(CDB_IPORT_CLRN, 0);
        if (clr != nullptr && clr->is_used_as(CDB_IPORT_SCLR) && active(clr)) return false;
        if (active(atom->get_input_term_by_type(CDB_IPORT_SCLR, 0))) return false;
        const CDB_ATOM_ITERM* ena = atom->get_input_term_by_type(CDB_IPORT_ENA, 0);
        if (ena != nullptr && (ena->is_connected() || ena->get_tie() != CDB_ATOM_TIE_NONE) && !read(ena))
            return reg.value;
        return read(atom->get_input_term_by_type(CDB_IPORT_D, 0));
    }

    bool read(const CDB_ATOM_ITERM* t) {
        if (t == nullptr) return false;
        const CDB_ATOM_OTERM* source = t->get_source(CDB_TRAVERSE::LOCAL);
        // The tie counts only when there is no source; the inversion applies to both.
        const bool v = source ? value(source) : t->get_tie() == CDB_ATOM_TIE_VCC;
        return v != t->is_inverted();
    }

    bool value(const CDB_ATOM_OTERM* o) {
        auto [it, fresh] = m_values.try_emplace(o, 0);
        if (!fresh) return it->second == 1;  // known, or a loop closing here (0)
        const bool v = compute(o);
        // Stored by key again because the recursion may have grown the map and invalidated `it`.
        m_values[o] = v ? 1 : 2;
        return v;
    }

    bool compute(const CDB_ATOM_OTERM* o) {
        const CDB_ATOM_NODE* atom = o->get_node();
        switch (atom->get_kind()) {
        case CDB_ATOM_KIND::PORT_IN: {
            // A port inside a box continues at the box's terminal outside; a top-level pin has no
            // such terminal and takes its vector bit.
            if (const CDB_ATOM_ITERM* outside = cdb_hier_get_equivalent_iterm(o)) return read(outside);
            auto in = m_input_values.find(atom);
            return in != m_input_values.end() && in->second;
        }
        case CDB_ATOM_KIND::BOX:
            return read(cdb_hier_get_equivalent_iterm(o));
        case CDB_ATOM_KIND::LCELL:
        case CDB_ATOM_KIND::WIRE_LUT:
        case CDB_ATOM_KIND::LOGIC_MODULE: {
            if (o->get_port_type() != CDB_OPORT_COMBOUT) return false;
            CDB_LUTMASK mask;
            if (!atom->get_parent_netlist()->get_lutmask(atom, &mask)) return false;
            unsigned index = 0;
            // With mask 0x6666, A = 1 and B = 0 give index 1 and a result of 1; A = B = 1 give
            // index 3 and 0. A missing data input counts as 0.
            for (unsigned k = 0; k < mask.inputs && k < 6; ++k)
                if (read(atom->get_input_term_by_type(CDB_IPORT_DATAA + k, 0))) index |= 1u << k;
            return ((mask.mask >> index) & 1u) != 0;
        }
        case CDB_ATOM_KIND::FF:
        case CDB_ATOM_KIND::INTERCONNECT_REG: {
            // The clear is checked here too, so Q drops at once and not only at the register's
            // next edge.
            if (o->get_port_type() != CDB_OPORT_Q || async_clear(atom)) return false;
            auto reg = m_register_index.find(atom);
            return reg != m_register_index.end() && m_registers[reg->second].value;
        }
        case CDB_ATOM_KIND::IO_IBUF:
        case CDB_ATOM_KIND::IO_OBUF:
        case CDB_ATOM_KIND::IO_PAD:
            for (const std::uint32_t port : {CDB_IPORT_I, CDB_IPORT_PADIN})
                if (const CDB_ATOM_ITERM* in = atom->get_input_term_by_type(port, 0)) return read(in);
            return false;
        default:
            return false;
        }
    }

    std::vector<std::pair<std::string, CDB_ATOM_NODE*>> m_inputs;
    std::vector<std::pair<std::string, CDB_ATOM_NODE*>> m_outputs;
    std::vector<REGISTER> m_registers;
    std::unordered_map<const CDB_ATOM_NODE*, std::size_t> m_register_index;
    std::unordered_map<const CDB_ATOM_NODE*, bool> m_input_values;
    // 0 being computed, 1 true, 2 false; cleared when registers change.
    std::unordered_map<const CDB_ATOM_OTERM*, int> m_values;
};

}  // namespace

SIM_TRACE simulate_cycles(CDB_ATOM_NETLIST* top, unsigned cycles, std::uint32_t seed) {
    SIMULATOR sim(top);
    return sim.run(cycles, seed);
}

SIM_TRACE simulate_vectors(CDB_ATOM_NETLIST* top, const std::vector<std::string>& input_rows) {
    SIMULATOR sim(top);
    return sim.run(input_rows);
}

std::string trace_difference(const SIM_TRACE& before, const SIM_TRACE& after) {
    // Names and row counts are compared first because the loops below index both traces by the
    // sizes of `before`.
    if (before.outputs != after.outputs) return "outputs differ: the pins changed";
    if (before.rows.size() != after.rows.size()) return "outputs differ: another number of cycles";
    for (std::size_t c = 0; c < before.rows.size(); ++c)
        for (std::size_t k = 0; k < before.outputs.size(); ++k)
            if (before.rows[c][k] != after.rows[c][k])
                return "cycle " + std::to_string(c) + ", output " + before.outputs[k] + ": " + before.rows[c][k] +
                       " before, " + after.rows[c][k] + " after";
    return "";
}

}  // namespace suite_test

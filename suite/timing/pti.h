#pragma once
// Delay annotation library: the delay estimation manager (recording) and the
// delay annotator's rebuild of parts of the timing netlist (behaving).
#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;

class PTI_DEM {
public:
    // The manager; made on first call (journal "PTI_DEM::get_instance()" then).
    static PTI_DEM* get_instance();
    // Shuts the manager down (whether or not one was made). Journal
    // "PTI_DEM::shutdown()".
    static void shutdown();
};

// ---- delay annotator ----
// The annotator of the timing netlist in memory (TDB_MANAGER). The flag of
// the constructor is kept for the journal only; the facade's design is the
// open design the timing netlist was built from.
class PTI_DELAY_ANNOTATOR {
public:
    PTI_DELAY_ANNOTATOR(CMP_FACADE* cmp, bool incremental) : m_incremental(incremental) { (void)cmp; }

    // Rebuilds the timing of changed atoms in the timing netlist in memory:
    // the interconnect edges out of the output terminals, out of every
    // output terminal of the changed atoms and into their input terminals
    // (the sources' edges), and into the input terminals. Atoms deleted or
    // created change the netlist's nodes: then the whole netlist is built
    // again (dropping its analysis, as every build does). False, changing nothing, without a timing netlist in memory.
    // Journal "PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(<b>, {<atoms>},
    // {<iterms>}, {<deleted ids>}, {<oterms>}, {<created atoms>})" with the
    // constructor's flag first.
    bool rebuild_netlist_for_atoms(const std::vector<CDB_ATOM_NODE*>& changed_atoms,
                                   const std::vector<CDB_ATOM_ITERM*>& iterms,
                                   const std::vector<std::uint32_t>& deleted_atom_ids,
                                   const std::vector<CDB_ATOM_OTERM*>& oterms,
                                   const std::vector<CDB_ATOM_NODE*>& created_atoms);

private:
    bool m_incremental;
};
// ---- end delay annotator ----

// What a design file's atom netlist costs in memory: heap bytes held by the
// parsed BLIF model, by the built design while the model is still alive, and
// by the design alone, each per atom; the peak resident size; and the
// design's own structures counted from the netlist (atoms, terminals, slot
// arrays, LUT masks, names).
//
//   netlist_bytes <design.blif|design.json>
//
// It ends without freeing the design, so under heaptrack the allocations
// still held at the end are the design's, by allocation site
// (bench/netlist_cases.sh).
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/io/blif.h"
#include "suite/io/design_json.h"
#include "bench/tools/memory_probe.h"

namespace {

using bench::heap_bytes;
using bench::peak_kib;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: netlist_bytes <design.blif|design.json>\n");
        return 2;
    }
    const std::string path = argv[1];
    std::string error;
    const std::size_t base = heap_bytes();
    auto* design = new suite::io::DESIGN_DATA;
    std::size_t model_bytes = 0, with_model = 0;
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".blif") == 0) {
        auto* model = new suite::io::BLIF_MODEL;
        if (!suite::io::blif_parse_file(path, model, &error)) {
            std::fprintf(stderr, "netlist_bytes: %s\n", error.c_str());
            return 1;
        }
        model_bytes = heap_bytes() - base;
        if (!suite::io::blif_build_design(*model, path, design, &error)) {
            std::fprintf(stderr, "netlist_bytes: %s\n", error.c_str());
            return 1;
        }
        with_model = heap_bytes() - base;
        delete model;
    } else if (!suite::io::design_read_file(path, design, &error)) {
        std::fprintf(stderr, "netlist_bytes: %s\n", error.c_str());
        return 1;
    }
    const std::size_t held = heap_bytes() - base;

    std::size_t atoms = 0, iterms = 0, oterms = 0, slot_bytes = 0, lutmasks = 0, named_oterms = 0;
    for (const suite::io::DESIGN_PARTITION& p : design->partitions) {
        for (const CDB_ATOM_NODE* atom : p.netlist->cnodes(CDB_TRAVERSE::LOCAL)) {
            ++atoms;
            if (atom->m_iterms.capacity() > KTL_SMALL_VECTOR<CDB_ATOM_ITERM*>::INLINE_CAPACITY)
                slot_bytes += atom->m_iterms.capacity() * sizeof(void*);
            if (atom->m_oterms.capacity() > KTL_SMALL_VECTOR<CDB_ATOM_OTERM*>::INLINE_CAPACITY)
                slot_bytes += atom->m_oterms.capacity() * sizeof(void*);
            for (const CDB_ATOM_ITERM* t : atom->citerms()) iterms += t != nullptr;
            for (const CDB_ATOM_OTERM* t : atom->coterms()) {
                oterms += t != nullptr;
                named_oterms += t != nullptr && t->get_instance_name() != nullptr;
            }
            CDB_LUTMASK mask;
            lutmasks += p.netlist->get_lutmask(atom, &mask);
        }
    }
    const double n = atoms > 0 ? static_cast<double>(atoms) : 1.0;
    std::printf("atoms %zu, input terminals %zu, output terminals %zu (%zu named), LUT masks %zu\n", atoms, iterms,
                oterms, named_oterms, lutmasks);
    if (model_bytes > 0)
        std::printf("heap: BLIF model %.0f bytes per atom; design and model %.0f bytes per atom\n", model_bytes / n,
                    with_model / n);
    std::printf("heap: design %.0f bytes per atom (%zu bytes)\n", held / n, held);
    std::printf("objects per atom: atom %.0f, input terminals %.0f, output terminals %.0f, slot arrays %.0f\n",
                atoms * sizeof(CDB_ATOM_NODE) / n, iterms * sizeof(CDB_ATOM_ITERM) / n,
                oterms * sizeof(CDB_ATOM_OTERM) / n, slot_bytes / n);
    std::printf("peak resident %ld KiB\n", peak_kib());
    std::fflush(stdout);
    // The design stays allocated: what heaptrack sees as held at the end.
    _exit(0);
}

#pragma once
// DESIGN_BUILDER: small designs by hand, atom by atom, for tests.
//
//   DESIGN d = DESIGN_BUILDER()
//                  .io_in("top|x")
//                  .lcell("top|a", 0xAAAA)
//                  .ff("top|r")
//                  .connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAA)
//                  .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
//                  .build();
//
// Atoms are made as they are declared, in that order, in the netlist of the
// deepest declared box whose name is a prefix of theirs ("top|sub|x" goes
// into the child netlist of box "top|sub"), else in the top netlist. Misuse
// (unknown names, duplicate names, missing terminals) throws
// std::invalid_argument naming the problem.
//
// build() also opens an in-memory project (KHD_ROOT::get(): project and
// revision "builder", snapshot "synthesized", no folder) whose design holds
// the partitions: "root_partition" over the top netlist, then the declared
// ones in declaration order, and the declared assignments. The project stays
// open while the DESIGN lives and is the current one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/io/project.h"

namespace suite::io {
struct BLIF_MODEL;
}

namespace suite_test {

// A port of a box: an input carries a signal into the box.
struct BOX_PORT {
    std::string name;
    bool input = true;
};

// A built design; owns its netlists (the top one and the child netlists).
class DESIGN {
public:
    DESIGN();
    DESIGN(DESIGN&& other) noexcept;
    DESIGN& operator=(DESIGN&& other) noexcept;
    ~DESIGN();

    CDB_ATOM_NETLIST* top() const { return m_netlists.front().get(); }
    // Child netlist of a box made by box().
    CDB_ATOM_NETLIST* netlist(const std::string& box_name) const;

    CDB_ATOM_NODE* atom(const std::string& name) const;
    // Null when there is no atom of that name.
    CDB_ATOM_NODE* find_atom(const std::string& name) const;
    CDB_ATOM_BLACKBOX* box(const std::string& name) const;
    CDB_ATOM_ITERM* iterm(const std::string& name, std::uint32_t port_type, std::uint16_t index = 0) const;
    CDB_ATOM_OTERM* oterm(const std::string& name, std::uint32_t port_type, std::uint16_t index = 0) const;
    // Terminal of a box bound to the named port.
    CDB_ATOM_ITERM* box_iterm(const std::string& box_name, const std::string& port) const;
    CDB_ATOM_OTERM* box_oterm(const std::string& box_name, const std::string& port) const;

    // Makes the named snapshot ("placed", "routed", ...) current in the
    // design of the project build() opened, as a flow stage does (nothing
    // reloaded, models keep their paths). A name outside "source" ..
    // "final", or a project that is no longer the current one, throws
    // std::invalid_argument.
    void set_snapshot(const std::string& name) const;

private:
    friend class DESIGN_BUILDER;
    std::vector<std::unique_ptr<CDB_ATOM_NETLIST>> m_netlists;  // top first, children after their parents
    std::unordered_map<std::string, CDB_ATOM_NODE*> m_atoms;
    std::uint64_t m_project = 0;  // serial of the project build() opened
    void close_project();
};

class DESIGN_BUILDER {
public:
    explicit DESIGN_BUILDER(std::string part = "duskar_s1");

    // An atom of any kind with the terminals of its definition.
    DESIGN_BUILDER& atom(CDB_ATOM_KIND kind, const std::string& name);
    // ---- atoms as the design readers make them ----
    // An atom with only the listed terminals (literal index 0 each), as the
    // readers make an atom from the terminals a design file lists.
    DESIGN_BUILDER& bare_atom(CDB_ATOM_KIND kind, const std::string& name, const std::vector<std::uint32_t>& inputs,
                              const std::vector<std::uint32_t>& outputs);
    // ---- end of atoms as the design readers make them ----
    // A circuit read from BLIF (suite/io/blif.h), built by the design reader
    // as a project of it would be: its netlist becomes the top netlist and
    // its atoms are found by their names. Only on a builder that has made
    // nothing yet.
    DESIGN_BUILDER& blif(const suite::io::BLIF_MODEL& model, const std::string& file = "circuit.blif");
    // A logic cell; the mask is kept for the LUT-mask store.
    DESIGN_BUILDER& lcell(const std::string& name, std::uint64_t mask = 0);
    DESIGN_BUILDER& ff(const std::string& name);
    // A block RAM with the terminals of the RAM kind.
    DESIGN_BUILDER& ram(const std::string& name);
    // A RAM slice (kind RAM) with its per-port properties (CUT_RAM_UTIL):
    // address widths, byte-enable mask widths and the first data bit, the
    // same on both ports.
    struct RAM_SLICE {
        unsigned address_width = 9;
        unsigned byte_enable_width = 0;
        unsigned first_bit = 0;
    };
    DESIGN_BUILDER& ram_slice(const std::string& name, const RAM_SLICE& slice);
    // A LUT-RAM slice.
    DESIGN_BUILDER& lutram(const std::string& name);
    // An atom-to-cluster cluster of the named atoms at their sub-locations.
    DESIGN_BUILDER& a2c_cluster(const std::vector<std::pair<std::string, int>>& atoms);
    // A placement region of the atom: a location assignment naming a box
    // ("X1Y1X3Y4") or a tile ("X2Y3").
    DESIGN_BUILDER& region(const std::string& name, const std::string& box) { return assignment("LOCATION", box, name); }
    // Membership of a named region (PLACE_REGION, suite/hdb/acf.h): "<region>
    // <box> ..." or "<region> FLOATING".
    DESIGN_BUILDER& named_region(const std::string& name, const std::string& value) {
        return assignment("PLACE_REGION", value, name);
    }
    // An interconnect-register location assignment (variable 1185) on the
    // atom's name.
    DESIGN_BUILDER& velp_location(const std::string& name, const std::string& location);
    // Design input: pin `name` (a port atom) driving input buffer `name~input`.
    DESIGN_BUILDER& io_in(const std::string& name);
    // Design output: output buffer `name~output` driving pin `name`.
    DESIGN_BUILDER& io_out(const std::string& name);
    // A box with a child netlist holding one port atom per port
    // (`name|<port>`). Not modifiable: a preserved partition's netlist, whose
    // DEFAULT state build() gives a path at "final", read-only. The box's terminal of port k has literal index k:
    // input port type 20 for inputs, output port type 3 for outputs.
    DESIGN_BUILDER& box(const std::string& name, const std::vector<BOX_PORT>& ports, bool modifiable = true);
    // A leaf black box: no child netlist; terminals as for box().
    DESIGN_BUILDER& blackbox(const std::string& name, const std::vector<BOX_PORT>& ports);

    DESIGN_BUILDER& connect(const std::string& src, std::uint32_t oport, std::uint16_t oindex, const std::string& dst,
                            std::uint32_t iport, std::uint16_t iindex = 0);
    DESIGN_BUILDER& tie(const std::string& dst, std::uint32_t iport, std::uint16_t iindex, CDB_ATOM_TIE tie);
    // Raw location index (a gid) and element.
    DESIGN_BUILDER& location(const std::string& name, std::uint32_t index, std::uint32_t element);
    // Early-placement location (grid x, y), as the early pass sets it.
    DESIGN_BUILDER& eplace(const std::string& name, int x, int y);
    // Location by name on the builder's part ("FF_X10Y5N1", "X3Y4N0", a
    // routing element name); resolved by build(), which makes the device.
    DESIGN_BUILDER& place(const std::string& name, const std::string& location);
    // ---- periphery-core transfers ----
    // A transfer atom (EMIF_TRANSFER, UIB_TRANSFER, ESRAM_TRANSFER) that
    // build() places at transfer site `site` (0..3) of the part's block of
    // that type, as periphery planning would.
    DESIGN_BUILDER& transfer(CDB_ATOM_KIND kind, const std::string& name, int site);
    // ---- end periphery-core transfers ----
    // ---- EMIF blocks and clock types ----
    // An EMIF atom that build() places at the EMIF site of the part's EMIF
    // block, as periphery planning would.
    DESIGN_BUILDER& emif(const std::string& name);
    // A clock buffer of a clock type (CGA_CLOCK_TYPE; GCLK is also what a
    // buffer without the parameter has).
    DESIGN_BUILDER& clkbuf(const std::string& name, std::uint32_t clock_type = CGA_CLOCK_TYPE_GCLK);
    // ---- end EMIF blocks and clock types ----
    // ---- delay chains and PLLs ----
    // A user delay-chain assignment on a pad (a pin's I/O buffer,
    // "<pin>~input" or "<pin>~output"): the kind's assignment variable
    // (CUT_ATOM_IO::get_delay_chain_acf_variable) with the value as a user
    // writes it ("31", "ON", "-3"). A kind without a variable throws.
    DESIGN_BUILDER& delay_chain(const std::string& pad, std::uint32_t kind, const std::string& value);
    // A PLL of an atom type: 288 a transceiver fractional PLL (kind
    // XCVR_PLL), any other an I/O PLL (kind IO_PLL: 94, 247, 371), with the
    // terminals of its kind; its compensation mode (PLL_COMPENSATION_MODE)
    // when not negative.
    DESIGN_BUILDER& pll(const std::string& name, std::uint16_t type = 94, std::int64_t compensation_mode = -1);
    // ---- end delay chains and PLLs ----
    // A partition over the child netlist of a box made by box(); the box must
    // lie in the netlist of the root or of a partition declared before.
    DESIGN_BUILDER& partition(const std::string& name, const std::string& box_name);
    // ---- partial reconfiguration ----
    // The same for a partial-reconfiguration partition.
    DESIGN_BUILDER& pr_partition(const std::string& name, const std::string& box_name);
    // ---- end partial reconfiguration ----
    // A project assignment (as set_global_assignment -name), or with a target
    // an instance assignment (set_instance_assignment -name ... -to <to>).
    DESIGN_BUILDER& assignment(const std::string& name, const std::string& value, const std::string& to = "");

    // ---- MACs, parameters, metadata, clock-gate groups --------------------
    // A MAC in a mode with its ports: each input port gets terminals 0 ..
    // width-1 and its width, natural width, signedness and input-register
    // clocking as parameters; each output port terminals and its width.
    struct MAC_INPUT {
        std::uint32_t port;
        unsigned width;
        unsigned natural_width = 0;
        bool is_signed = false;
        int clock = 0;         // 0 none, k: the MAC's clock input 7[k-1]
        int clock_enable = 0;  // 0 none, e: the MAC's enable input 8[e-1]
    };
    struct MAC_OUTPUT {
        std::uint32_t port;
        unsigned width;
    };
    DESIGN_BUILDER& mac(const std::string& name, unsigned mode, const std::vector<MAC_INPUT>& inputs,
                        const std::vector<MAC_OUTPUT>& outputs = {});
    // A DSP atom that is not a MAC (placed at DSP sites, never merged).
    DESIGN_BUILDER& other_dsp(const std::string& name);
    // ---- logic modules, GND drivers, IP instances ----
    // A logic-module atom with a 6-input LUT mask.
    DESIGN_BUILDER& logic_module(const std::string& name, std::uint64_t mask = 0);
    // A logic cell with a constant-0 mask that becomes its netlist's GND
    // driver (`get_gnd_oterm`).
    DESIGN_BUILDER& gnd_driver(const std::string& name);
    // The atom belongs to IP instance id (valid), as a design file's `ip`
    // member says.
    DESIGN_BUILDER& ip(const std::string& name, std::uint32_t id, bool valid = true);
    // ---- end logic modules, GND drivers, IP instances ----
    // ---- tappable register outputs ----
    // The register's main output may be tapped: its signal's name (the
    // register's, as the design readers name it) gets the tappable flag, as
    // a design file's "tappable" mark on the output terminal gives it.
    DESIGN_BUILDER& tappable(const std::string& name);
    // ---- end tappable register outputs ----
    // The scan chain: bits 0 .. width-1 of from's output 223 drive to's input
    // 244 (terminals made, widths set).
    DESIGN_BUILDER& scan_chain(const std::string& from, const std::string& to, unsigned width);
    // A parameter of the atom parameter store (per port when port is given).
    DESIGN_BUILDER& param(const std::string& name, CGA_KIND kind, std::uint32_t number, std::int64_t value,
                          std::uint32_t port = CGA_INTERFACE::NO_PORT);
    // Atom metadata (namespace 4).
    DESIGN_BUILDER& meta(const std::string& name, const std::string& key, const std::string& value);
    // A sector clock gate of a clock-gate group: metadata
    // "SECTOR_LEVEL_CLK_GATE_GROUP" = group and, for the original,
    // "SECTOR_LEVEL_CLK_GATE" = "ORIGINAL". An empty group text leaves the
    // gate without the group metadata.
    DESIGN_BUILDER& clock_gate(const std::string& name, const std::string& group, bool original = false);

    // ---- change-editor fixtures ----
    // A register as bypassing leaves it: only its data and clock terminals,
    // and the bypass mark (boolean parameter 5, CGA_BOOL_BYPASS).
    DESIGN_BUILDER& bypass_ff(const std::string& name);
    // Registers, each driving the next's data input, made unplaced
    // interconnect registers (mode 401, as depopulation leaves them), each
    // clocked globally by the output `clock_port` of `clock`. The caller
    // connects the first one's data input and the last one's output.
    DESIGN_BUILDER& velp_chain(const std::vector<std::string>& registers, const std::string& clock,
                               std::uint32_t clock_port);
    // Two logic cells, the LUTs of the ALE at positions 0 and 3 of tile
    // ("X1Y1"), whose first data inputs take the output `port` of `source`
    // over one data pin of the block.
    DESIGN_BUILDER& shared_pin_ale(const std::string& first, const std::string& second, const std::string& source,
                                   std::uint32_t port, const std::string& tile);
    // ---- end change-editor fixtures ----

    // ---- project folder ----
    // The folder of the project build() opens ("" keeps it in memory): an
    // analysis then reads <dir>/builder.sdc, and snapshots are written there.
    DESIGN_BUILDER& project_dir(const std::string& dir);
    // ---- end project folder ----

    // ---- partition models ----
    // A mapping model (model "U2B2_MAPPING_MODEL") in the partition's
    // DEFAULT state: port maps of atoms' terminals (physical map type) and
    // configuration locations.
    struct MAPPED_PORT {
        std::string atom;
        bool input;
        std::uint32_t port_type;
        std::uint16_t index;
        std::uint32_t value;
    };
    struct MAPPED_LOCATION {
        std::string atom;
        std::int32_t x, y, z;
    };
    DESIGN_BUILDER& mapping_model(const std::string& partition, const std::vector<MAPPED_PORT>& ports,
                                  const std::vector<MAPPED_LOCATION>& locations = {});
    // A routing model (model "routing") in the partition's DEFAULT state:
    // networks 0 (BLC), 1 (FCD) and 2 (CRF), each a list of nodes {value,
    // index of the parent node in the list, -1 for a root} or absent; tile
    // settings and usage when given; the supply voltages. Its tree is empty
    // (tests fill it with ROUTING_BUILDER).
    using NETWORK_NODES = std::vector<std::pair<int, int>>;
    struct ROUTING_MODEL_SPEC {
        std::vector<std::optional<NETWORK_NODES>> networks;
        std::optional<std::vector<std::uint32_t>> tile_settings;
        std::optional<std::pair<std::uint32_t, std::vector<std::uint32_t>>> tile_usage;  // bits, words
        std::vector<double> voltages;
    };
    DESIGN_BUILDER& routing_model(const std::string& partition, const ROUTING_MODEL_SPEC& spec);
    // ---- end partition models ----

    // ---- preserved top ----
    // The top netlist not modifiable: a preserved root partition (state at
    // "final", read-only, as for box(..., false)).
    DESIGN_BUILDER& preserved_top();
    // ---- end preserved top ----

    DESIGN build();

    const std::string& part() const { return m_part; }

private:
    // Without `bare`, the atom has the terminals of its definition.
    CDB_ATOM_NODE* make(CDB_ATOM_KIND kind, const std::string& name, bool bare = false);
    CDB_ATOM_NETLIST* netlist_for(const std::string& name) const;
    CDB_ATOM_BLACKBOX* make_box(const std::string& name, const std::vector<BOX_PORT>& ports);

    std::string m_part;
    std::string m_dir;
    std::vector<std::pair<std::string, std::string>> m_places;
    std::vector<std::pair<std::string, int>> m_transfer_sites;  // periphery-core transfers
    std::vector<std::pair<std::string, std::string>> m_partitions;  // name, box
    std::vector<std::string> m_pr_partitions;  // names of partial-reconfiguration partitions
    std::vector<suite::io::RAW_ASSIGNMENT> m_assignments;
    struct MAPPING_SPEC {
        std::string partition;
        std::vector<MAPPED_PORT> ports;
        std::vector<MAPPED_LOCATION> locations;
    };
    std::vector<MAPPING_SPEC> m_mappings;
    std::vector<std::pair<std::string, ROUTING_MODEL_SPEC>> m_routing_models;
    DESIGN m_design;
    std::unordered_map<std::string, CDB_ATOM_NETLIST*> m_children;  // box name -> child netlist
};

}  // namespace suite_test

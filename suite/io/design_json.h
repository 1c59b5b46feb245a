#pragma once
// Design files: the korvane-design JSON (version 1) and BLIF, read into the
// atom netlist, and the JSON writer.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;

namespace suite::io {

struct BLIF_MODEL;

// A partition of the design and the netlist it owns. The root partition is
// first and owns the top netlist; every other partition's netlist is the
// child netlist of the box at its instance path in its parent's netlist.
struct DESIGN_PARTITION {
    std::string name;
    std::string instance_path;  // "" for the root
    int parent = -1;            // index into the partition list
    bool preserved = false;     // preserved partitions have non-modifiable netlists
    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
};

struct DESIGN_DATA {
    std::string name;
    std::vector<DESIGN_PARTITION> partitions;
    DESIGN_DATA();
    ~DESIGN_DATA();
    DESIGN_DATA(DESIGN_DATA&&) noexcept;
    DESIGN_DATA& operator=(DESIGN_DATA&&) noexcept;
    CDB_ATOM_NETLIST* top() const { return partitions.empty() ? nullptr : partitions[0].netlist.get(); }
};

// Builds a one-partition design from a BLIF model: each primary input a pin
// with its input buffer, each output an output buffer with its pin, each
// cover a logic cell with the cover's mask (constant covers tie their
// loads), each latch a register on its control or the model's single clock.
bool blif_build_design(const BLIF_MODEL& model, const std::string& file, DESIGN_DATA* design, std::string* error);
// Marks a register's clock input fed straight from an input buffer (a clock
// input pin) global (GCLK), as the clock network carries it; done when a
// design is read. The terminals in keep (a global flag the file gave) stay.
void design_mark_global_clocks(DESIGN_DATA& design, const std::unordered_set<const CDB_ATOM_ITERM*>& keep = {});

bool design_json_read(const std::string& path, DESIGN_DATA* design, std::string* error);
bool design_json_read_text(const std::string& text, const std::string& file, DESIGN_DATA* design,
                           std::string* error);
std::string design_json_write_text(const DESIGN_DATA& design);
bool design_json_write(const std::string& path, const DESIGN_DATA& design, std::string* error);

// One netlist of a design, not owned: the snapshot's per-partition files.
struct DESIGN_PARTITION_REF {
    std::string name;
    std::string instance_path;
    std::string parent;  // "" for the root
    const CDB_ATOM_NETLIST* netlist = nullptr;
};

// A korvane-design document of that one partition (its netlist's own atoms;
// "preserved" from the netlist's modifiable flag).
std::string design_json_write_partition_text(const std::string& design, const DESIGN_PARTITION_REF& partition);
// The same document written to the stream as it is made; false when the
// stream failed.
bool design_json_write_partition_stream(std::ostream& out, const std::string& design,
                                        const DESIGN_PARTITION_REF& partition);
// Reads such a document into a design of that one partition; its parent is
// returned by name, and no box is linked to a child netlist. With fresh_ids
// the atoms are numbered from the counter in list order (the file's ids are
// not used).
bool design_json_read_partition(const std::string& path, DESIGN_DATA* design, std::string* parent,
                                std::string* error, bool fresh_ids = false);
// A copy of a netlist from its document's text: numbered fresh, and
// without parameters or metadata of its own (it is renumbered to the ids of
// the atoms it copies, whose store entries it shares).
bool design_json_read_partition_copy(const std::string& text, const std::string& file, DESIGN_DATA* design,
                                     std::string* parent, std::string* error);

// Reads src/<top>.json or src/<top>.blif by extension.
bool design_read_file(const std::string& path, DESIGN_DATA* design, std::string* error);

}  // namespace suite::io

#include "suite/io/snapshot.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "h/cdb_atom_netlist_sys.h"
#include "h/khd_enum_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/io/design_json.h"
#include "suite/io/json_stream.h"

namespace fs = std::filesystem;

namespace suite::io {

SNAPSHOT_DATA::SNAPSHOT_DATA() = default;
SNAPSHOT_DATA::~SNAPSHOT_DATA() {
    // Children first: a box refers to its child netlist.
    while (!partitions.empty()) partitions.pop_back();
}
SNAPSHOT_DATA::SNAPSHOT_DATA(SNAPSHOT_DATA&&) noexcept = default;
SNAPSHOT_DATA& SNAPSHOT_DATA::operator=(SNAPSHOT_DATA&&) noexcept = default;

namespace {

constexpr const char* ROUTING_FORMAT = "korvane-routing";
constexpr int ROUTING_VERSION = 1;

struct WRITE_ERROR {
    std::string what;
};

std::string netlist_file(const std::string& partition, int state) {
    return snapshot_file_stem(partition) + (state == 0 ? "" : "." + std::to_string(state)) + ".netlist.json";
}

std::string routing_file(const std::string& partition) { return snapshot_file_stem(partition) + ".routing.json"; }

void write_path(JSON_WRITER& w, const KDB_PATH& p) {
    w.begin_object();
    w.key("project").value(p.get_project()).key("revision").value(p.get_revision());
    w.key("snapshot").value(p.get_snapshot()).key("partition").value(p.get_partition());
    w.key("namespace").value(p.get_namespace()).key("model").value(p.get_model());
    w.end_object();
}

KDB_PATH read_path(JSON_READER& r) {
    KDB_PATH p;
    r.begin_object();
    std::string key;
    while (r.next_key(&key)) {
        KDB_PATH::NAMESPACE part;
        if (key == "project") part = KDB_PATH::PROJECT;
        else if (key == "revision") part = KDB_PATH::REVISION;
        else if (key == "snapshot") part = KDB_PATH::SNAPSHOT;
        else if (key == "partition") part = KDB_PATH::PARTITION;
        else if (key == "namespace") part = KDB_PATH::NAME_SPACE;
        else if (key == "model") part = KDB_PATH::MODEL;
        else r.fail("unknown member '" + key + "'");
        p.set(part, r.read_string());
    }
    return p;
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.flush();
    if (!out) throw WRITE_ERROR{path.string() + ": write failed"};
}

// A box of the netlist may hold only the netlist of one of the partition's
// children: the snapshot keeps netlists per partition.
void check_boxes(const SNAPSHOT_DATA& data, std::size_t index, const CDB_ATOM_NETLIST& netlist) {
    std::set<const CDB_ATOM_NETLIST*> children;
    for (const SNAPSHOT_PARTITION& p : data.partitions)
        if (p.parent == static_cast<int>(index))
            for (const SNAPSHOT_STATE& s : p.states) children.insert(s.netlist);
    for (const CDB_ATOM_NODE* a : netlist.cnodes(CDB_TRAVERSE::LOCAL)) {
        const CDB_ATOM_BLACKBOX* box = a->as_blackbox();
        if (box != nullptr && box->get_child_netlist() != nullptr && !children.count(box->get_child_netlist()))
            throw WRITE_ERROR{"partition '" + data.partitions[index].name + "': box '" + a->get_string_hpath() +
                              "' holds a netlist that is no partition's"};
    }
}

std::string design_text(const SNAPSHOT_DATA& data) {
    std::ostringstream out;
    JSON_WRITER w(out);
    w.begin_object();
    w.key("format").value(SNAPSHOT_FORMAT).key("version").value(SNAPSHOT_VERSION);
    w.key("design").value(data.design).key("part").value(data.part).key("snapshot").value(data.snapshot);
    w.key("cookie").value(data.cookie);
    w.key("path");
    write_path(w, data.path);
    w.key("partitions").begin_array();
    for (const SNAPSHOT_PARTITION& p : data.partitions) {
        w.newline().begin_object();
        w.key("name").value(p.name).key("instance_path").value(p.instance_path).key("parent");
        if (p.parent < 0) w.null();
        else w.value(data.partitions[p.parent].name);
        w.key("pr").value(p.pr).key("active_state").value(p.active_state);
        w.key("routing").value(routing_file(p.name));
        w.key("states").begin_array();
        for (const SNAPSHOT_STATE& s : p.states) {
            w.newline().begin_object();
            w.key("state").value(s.state).key("read_only").value(s.read_only).key("path");
            write_path(w, s.path);
            w.key("models").begin_array();
            if (s.netlist != nullptr) {
                w.begin_object().key("name").value("netlist").key("type").value(CDB_ATOM_KDB_MODEL::s_model_type_string);
                w.key("file").value(netlist_file(p.name, s.state)).end_object();
            }
            w.end_array().end_object();
        }
        w.end_array().end_object();
    }
    w.end_array().end_object();
    out << "\n";
    return out.str();
}

std::string routing_text(const std::string& partition) {
    std::ostringstream out;
    JSON_WRITER w(out);
    w.begin_object().key("format").value(ROUTING_FORMAT).key("version").value(ROUTING_VERSION);
    w.key("partition").value(partition).key("trees").begin_array().end_array().end_object();
    out << "\n";
    return out.str();
}

// A file name that design.json gives must stay inside the snapshot folder.
std::string checked_file(JSON_READER& r, const std::string& name) {
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        r.fail("bad file name '" + name + "'");
    return name;
}

void check_version(JSON_READER& r, const char* format) {
    const std::int64_t v = r.read_int();
    if (v != (std::string(format) == SNAPSHOT_FORMAT ? SNAPSHOT_VERSION : ROUTING_VERSION))
        r.fail(std::string("unsupported ") + format + " version " + std::to_string(v) + " (this reader knows 1)");
}

void read_routing(const fs::path& path, const std::string& partition) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw JSON_ERROR(path.string() + ": cannot open");
    JSON_READER r(in, path.string());
    r.begin_object();
    std::string key;
    bool format_ok = false;
    while (r.next_key(&key)) {
        if (key == "format") {
            if (r.read_string() != ROUTING_FORMAT) r.fail("not a korvane-routing file");
            format_ok = true;
        } else if (key == "version") {
            if (!format_ok) r.fail("'format' must come first");
            check_version(r, ROUTING_FORMAT);
        } else if (key == "partition") {
            if (r.read_string() != partition) r.fail("routing of another partition");
        } else if (key == "trees") {
            r.begin_array();
            if (r.next_element()) r.fail("routing trees are not supported yet");
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    r.expect_end();
}

struct PENDING_MODEL {
    std::size_t partition;
    std::size_t state;
    std::string file;
    int line;
};

CDB_ATOM_BLACKBOX* find_box(CDB_ATOM_NETLIST* netlist, const std::string& path) {
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (a->as_blackbox() != nullptr && a->get_string_hpath() == path) return a->as_blackbox();
    return nullptr;
}

CDB_ATOM_NETLIST* active_netlist(const SNAPSHOT_PARTITION& p) {
    for (const SNAPSHOT_STATE& s : p.states)
        if (s.state == p.active_state) return s.netlist;
    return nullptr;
}

void read_design(std::istream& in, const fs::path& dir, SNAPSHOT_DATA* out) {
    const std::string file = (dir / "design.json").string();
    JSON_READER r(in, file);
    SNAPSHOT_DATA d;
    std::vector<PENDING_MODEL> models;
    std::vector<std::pair<std::string, int>> parents;  // name, line
    std::vector<std::string> routings;
    r.begin_object();
    std::string key;
    bool format_ok = false;
    while (r.next_key(&key)) {
        if (key == "format") {
            if (r.read_string() != SNAPSHOT_FORMAT) r.fail("not a korvane-snapshot file");
            format_ok = true;
            continue;
        }
        if (!format_ok) r.fail("'format' must come first");
        if (key == "version") check_version(r, SNAPSHOT_FORMAT);
        else if (key == "design") d.design = r.read_string();
        else if (key == "part") d.part = r.read_string();
        else if (key == "snapshot") d.snapshot = r.read_string();
        else if (key == "cookie") d.cookie = r.read_uint();
        else if (key == "path") d.path = read_path(r);
        else if (key == "partitions") {
            r.begin_array();
            while (r.next_element()) {
                const int line = r.line();
                SNAPSHOT_PARTITION p;
                std::string parent, routing, k2;
                r.begin_object();
                while (r.next_key(&k2)) {
                    if (k2 == "name") p.name = r.read_string();
                    else if (k2 == "instance_path") p.instance_path = r.read_string();
                    else if (k2 == "parent") {
                        if (r.peek() == JSON_READER::NULL_VALUE) r.read_null();
                        else parent = r.read_string();
                    } else if (k2 == "pr") p.pr = r.read_bool();
                    else if (k2 == "active_state") p.active_state = static_cast<int>(r.read_int());
                    else if (k2 == "routing") routing = checked_file(r, r.read_string());
                    else if (k2 == "states") {
                        r.begin_array();
                        while (r.next_element()) {
                            SNAPSHOT_STATE s;
                            std::string k3;
                            r.begin_object();
                            while (r.next_key(&k3)) {
                                if (k3 == "state") s.state = static_cast<int>(r.read_int());
                                else if (k3 == "read_only") s.read_only = r.read_bool();
                                else if (k3 == "path") s.path = read_path(r);
                                else if (k3 == "models") {
                                    r.begin_array();
                                    while (r.next_element()) {
                                        const int mline = r.line();
                                        std::string name, type, mfile, k4;
                                        r.begin_object();
                                        while (r.next_key(&k4)) {
                                            if (k4 == "name") name = r.read_string();
                                            else if (k4 == "type") type = r.read_string();
                                            else if (k4 == "file") mfile = checked_file(r, r.read_string());
                                            else r.fail("unknown member '" + k4 + "'");
                                        }
                                        if (name != "netlist" || type != CDB_ATOM_KDB_MODEL::s_model_type_string)
                                            r.fail("unknown model '" + name + "' of type '" + type + "'");
                                        models.push_back({d.partitions.size(), p.states.size(), mfile, mline});
                                    }
                                } else {
                                    r.fail("unknown member '" + k3 + "'");
                                }
                            }
                            for (const SNAPSHOT_STATE& o : p.states)
                                if (o.state == s.state) r.fail("state " + std::to_string(s.state) + " twice");
                            p.states.push_back(std::move(s));
                        }
                    } else {
                        r.fail("unknown member '" + k2 + "'");
                    }
                }
                if (p.name.empty()) r.fail("partition without a name");
                for (const SNAPSHOT_PARTITION& o : d.partitions)
                    if (o.name == p.name) r.fail("partition '" + p.name + "' twice");
                parents.emplace_back(parent, line);
                routings.push_back(routing);
                d.partitions.push_back(std::move(p));
            }
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    r.expect_end();
    if (!format_ok) r.fail("not a korvane-snapshot file");

    auto fail_at = [&](int line, const std::string& why) {
        throw JSON_ERROR(file + ":" + std::to_string(line) + ": " + why);
    };
    for (const PENDING_MODEL& m : models) {
        SNAPSHOT_PARTITION& p = d.partitions[m.partition];
        DESIGN_DATA one;
        std::string parent, error;
        if (!design_json_read_partition((dir / m.file).string(), &one, &parent, &error)) throw JSON_ERROR(error);
        if (one.partitions[0].name != p.name)
            fail_at(m.line, m.file + " holds partition '" + one.partitions[0].name + "', not '" + p.name + "'");
        SNAPSHOT_STATE& s = p.states[m.state];
        s.owned = std::move(one.partitions[0].netlist);
        s.netlist = s.owned.get();
    }
    for (std::size_t i = 0; i < d.partitions.size(); ++i) {
        SNAPSHOT_PARTITION& p = d.partitions[i];
        const auto& [parent, line] = parents[i];
        if (routings[i].empty()) fail_at(line, "partition '" + p.name + "' without routing file");
        read_routing(dir / routings[i], p.name);
        if (i == 0) {
            if (!parent.empty() || !p.instance_path.empty())
                fail_at(line, "the first partition must be the root (no parent, no instance path)");
        } else {
            for (std::size_t k = 0; k < i; ++k)
                if (d.partitions[k].name == parent) p.parent = static_cast<int>(k);
            if (p.parent < 0) fail_at(line, "partition '" + p.name + "' has no earlier parent '" + parent + "'");
        }
        CDB_ATOM_NETLIST* mine = active_netlist(p);
        if (mine == nullptr) fail_at(line, "partition '" + p.name + "' has no netlist in its active state");
        if (i == 0) continue;
        CDB_ATOM_NETLIST* theirs = active_netlist(d.partitions[p.parent]);
        CDB_ATOM_BLACKBOX* box = find_box(theirs, p.instance_path);
        if (box == nullptr)
            fail_at(line, "partition '" + p.name + "': no box '" + p.instance_path + "' in its parent");
        box->set_child_netlist(mine);
    }
    *out = std::move(d);
}

std::atomic<unsigned> g_temp_counter{0};

}  // namespace

std::string snapshot_file_stem(const std::string& partition) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : partition) {
        if (std::isalnum(c) || c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

bool snapshot_write(const std::string& dir, const SNAPSHOT_DATA& data, std::string* error) {
    const fs::path target = fs::path(dir).lexically_normal();
    const fs::path parent = target.parent_path();
    const std::string leaf = target.filename().string();
    const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(g_temp_counter++);
    const fs::path temp = parent / ("." + leaf + ".tmp-" + unique);
    std::error_code ec;
    try {
        fs::create_directories(parent, ec);
        if (ec || !fs::create_directory(temp, ec) || ec)
            throw WRITE_ERROR{temp.string() + ": " + (ec ? ec.message() : std::string("exists"))};
        std::set<std::string> names;
        for (std::size_t i = 0; i < data.partitions.size(); ++i) {
            const SNAPSHOT_PARTITION& p = data.partitions[i];
            if (!names.insert(p.name).second) throw WRITE_ERROR{"partition '" + p.name + "' twice"};
            if (p.parent >= static_cast<int>(i) || (i > 0 && p.parent < 0) || (i == 0 && p.parent >= 0))
                throw WRITE_ERROR{"partition '" + p.name + "' needs an earlier parent"};
            for (const SNAPSHOT_STATE& s : p.states) {
                if (s.netlist == nullptr) continue;
                check_boxes(data, i, *s.netlist);
                DESIGN_PARTITION_REF ref{p.name, p.instance_path, p.parent < 0 ? "" : data.partitions[p.parent].name,
                                         s.netlist};
                std::string why;
                if (!design_json_write_partition((temp / netlist_file(p.name, s.state)).string(), data.design, ref, &why))
                    throw WRITE_ERROR{why};
            }
            write_text(temp / routing_file(p.name), routing_text(p.name));
        }
        // Written last: a folder with design.json is complete.
        write_text(temp / "design.json", design_text(data));
    } catch (const WRITE_ERROR& e) {
        fs::remove_all(temp, ec);
        *error = dir + ": " + e.what;
        return false;
    }
    // Swap the new folder in; the old one goes only once the new one is there.
    const fs::path old = parent / ("." + leaf + ".old-" + unique);
    const bool had_old = fs::exists(target, ec);
    if (had_old) fs::rename(target, old, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        const std::string why = ec.message();
        if (had_old && !fs::exists(target)) fs::rename(old, target, ec);
        fs::remove_all(temp, ec);
        *error = dir + ": " + why;
        return false;
    }
    if (had_old) fs::remove_all(old, ec);
    return true;
}

bool snapshot_read(const std::string& dir, SNAPSHOT_DATA* data, std::string* error) {
    const fs::path folder(dir);
    std::ifstream in(folder / "design.json", std::ios::binary);
    if (!in) {
        *error = (folder / "design.json").string() + ": cannot open";
        return false;
    }
    try {
        read_design(in, folder, data);
    } catch (const JSON_ERROR& e) {
        *error = e.what();
        return false;
    }
    return true;
}

std::string snapshot_find_newest(const std::string& revision_dir) {
    std::error_code ec;
    int best = -1;
    std::string found;
    for (fs::directory_iterator it(revision_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        KHD_SNAPSHOT s;
        bool ok = false;
        if (name.empty()) continue;
        s.from_string(name, &ok);
        if (!ok || s.value() < KHD_SNAPSHOT_BASE::SOURCE || s.value() > KHD_SNAPSHOT_BASE::FINAL) continue;
        if (!fs::is_regular_file(it->path() / "design.json")) continue;
        if (static_cast<int>(s.value()) > best) {
            best = static_cast<int>(s.value());
            found = name;
        }
    }
    return found;
}

}  // namespace suite::io

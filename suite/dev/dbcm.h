#pragma once
// Device bundle library: the chip model of a part (DBCM_TREE: one instance
// per block, named after it, with the block's ICD port names), the chip and
// database manager that make it, the bundle (chip, atom netlist, port-map
// database) that the fitter reads through DBCM_BUNDLE_SINGLETON, and the
// device utility that turns port-map values and place gids into routing-graph
// gids and chip-model instances.
//
// Physical port ids (the values stored in the port-map database) are the
// routing gids of the blocks' pin elements.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/u2b2.h"

class CDB_ATOM_NETLIST;
class DEV_DEVICE;
class DYGR_DIE_INFO;

// The chip model of one device: one instance per block (in place-gid order).
class DBCM_TREE {
public:
    static constexpr std::uint32_t INVALID = 0xFFFFFFFFu;

    explicit DBCM_TREE(const DEV_DEVICE* device);

    const DEV_DEVICE* get_dev_device() const { return m_device; }
    std::uint32_t get_instance_count() const { return static_cast<std::uint32_t>(m_blocks.size()); }
    // The instance of a block, or of the block holding a site; INVALID for
    // anything else.
    std::uint32_t get_instance_id(DEV_GID place_gid) const;
    // INVALID when no instance has that name (case does not matter).
    std::uint32_t find_instance(const std::string& name) const;
    // The block's place gid; DEV_ILLEGAL_GLOBAL_ID for an invalid instance.
    DEV_GID get_block_gid(std::uint32_t instance) const;
    // The block's name ("LAB_X3Y2"); "" for an invalid instance.
    std::string get_instance_name(std::uint32_t instance) const;

    // The instance owning a physical port (a pin element's routing gid);
    // INVALID when the value is no block pin.
    std::uint32_t get_port_instance_id(std::uint32_t port) const;
    // The ICD name of a physical port ("datain[5]", "labclk[0]"); "" when
    // the value is no block pin.
    std::string get_icd_port_name(std::uint32_t port) const;
    // The physical port of an instance's ICD port; INVALID when none.
    std::uint32_t find_port(std::uint32_t instance, const std::string& icd_name) const;

    // ---- intent instances and their locations ----
    // Where an instance sits: its block's tile and the block's index among
    // the place blocks of the tile (DYGR_PLACE_BLOCK::get_block_index).
    struct LOCATION {
        int x = -1;
        int y = -1;
        int index = -1;
    };
    // The intent instance (the design-facing instance) of an instance id. The
    // stand-in's chip model has one instance per block, each its own intent
    // instance; INVALID for an invalid id.
    std::uint32_t get_intent_instance(std::uint32_t instance) const;
    // Its name (the block's name); "" for an invalid one.
    std::string get_intent_instance_name(std::uint32_t intent) const;
    // The location of the instance of that name; false (location untouched)
    // when no instance has it.
    bool get_location(const std::string& name, LOCATION* location) const;
    // ---- end intent instances and their locations ----

private:
    const DEV_DEVICE* m_device;
    std::vector<DEV_GID> m_blocks;                          // instance -> block gid
    std::unordered_map<std::uint32_t, std::uint32_t> m_of;  // block gid -> instance
};

// The device of a chip: the part's device and its chip model.
class DBCM_DEVICE {
public:
    explicit DBCM_DEVICE(const DEV_DEVICE* device) : m_device(device), m_tree(device) {}
    const DEV_DEVICE* get_dev_device() const { return m_device; }
    DEV_PART_ENUM get_part_enum() const;
    const DBCM_TREE* get_tree() const { return &m_tree; }

private:
    const DEV_DEVICE* m_device;
    DBCM_TREE m_tree;
};

class DBCM_CHIP {
public:
    explicit DBCM_CHIP(const DBCM_DEVICE* device) : m_device(device) {}
    const DBCM_DEVICE* get_device() const { return m_device; }
    const DBCM_TREE* get_tree() const { return m_device->get_tree(); }

private:
    const DBCM_DEVICE* m_device;
};

// Makes and keeps chip models, one per part (a world value).
class DBCM_DB_MANAGER {
public:
    // The manager of this world, made on first use. Journalled when made.
    static DBCM_DB_MANAGER* get_or_create_instance();
    // Null until made.
    static DBCM_DB_MANAGER* get_instance();
    // A manager under a name (the name is journalled); the existing one when made.
    static DBCM_DB_MANAGER* create_instance(const std::string& name);

    // The chip of the part, built from the part's device on first use (the
    // device is made when needed); null for an unknown part. Journalled.
    DBCM_CHIP* read_or_create_chip(DEV_PART_ENUM part);
    // A chip over a device the caller made; kept by the manager.
    DBCM_CHIP* create_chip(const DBCM_DEVICE* device);
    // The part's chip-model device, made on first use (the part's device is
    // built when needed; the current device stays) and kept; null for an
    // unknown part.
    const DBCM_DEVICE* load_device(DEV_PART_ENUM part);

private:
    std::vector<std::unique_ptr<DBCM_DEVICE>> m_devices;
    std::vector<std::unique_ptr<DBCM_CHIP>> m_chips;
};

// Loads chip-model devices for the port-map library.
class U2B2_DEVICE_LOADER {
public:
    // The part's device of the world's chip-model manager (made when
    // missing); null for an unknown part. Journalled.
    const DBCM_DEVICE* load_bcm_device(DEV_PART_ENUM part);
};
// The loader of the process.
U2B2_DEVICE_LOADER* u2b2_device_loader();

// What the fitter reads about the device: the chip, the atom netlist being
// fitted and the port-map database.
class DBCM_BUNDLE {
public:
    // A null port-map database gives the bundle an empty one of its own.
    DBCM_BUNDLE(DBCM_CHIP* chip, CDB_ATOM_NETLIST* netlist, U2B2_PORT_MAP_DB* port_map_db);
    ~DBCM_BUNDLE();
    DBCM_BUNDLE(const DBCM_BUNDLE&) = delete;
    DBCM_BUNDLE& operator=(const DBCM_BUNDLE&) = delete;

    DBCM_CHIP* get_chip() const { return m_chip; }
    const DBCM_DEVICE* get_device() const { return m_chip ? m_chip->get_device() : nullptr; }
    const DBCM_TREE* get_tree() const { return m_chip ? m_chip->get_tree() : nullptr; }
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_netlist; }
    void set_atom_netlist(CDB_ATOM_NETLIST* netlist) { m_netlist = netlist; }
    U2B2_PORT_MAP_DB* get_port_map_db() const { return m_port_map_db; }

private:
    DBCM_CHIP* m_chip;
    CDB_ATOM_NETLIST* m_netlist;
    U2B2_PORT_MAP_DB* m_port_map_db;
    std::unique_ptr<U2B2_PORT_MAP_DB> m_own_db;
};

// The bundle of the world: null until the chip model is loaded.
class DBCM_BUNDLE_SINGLETON {
public:
    static DBCM_BUNDLE* get_bundle();
    // Installs the bundle (the world owns it from now on; a former one is
    // deleted). Journal "DBCM_BUNDLE_SINGLETON::create_instance(<part>|null)".
    static void create_instance(DBCM_BUNDLE* bundle);
    // Deletes the installed bundle. Journalled.
    static void destroy_instance();
};

// Turns port-map values and place gids into routing-graph gids and chip-model
// instances of one die.
class CUT_DEV_DYGR_DBCM_UTIL {
public:
    CUT_DEV_DYGR_DBCM_UTIL(DYGR_DIE_INFO* die, const DBCM_DEVICE* device);

    // The routing gid of a physical port; DEV_ILLEGAL_GLOBAL_ID when the value
    // is no block pin of the die.
    DEV_GID get_top_level_dygr_port_gid(std::uint32_t port) const;
    // The chip-model instance of the block of a place gid (block or site);
    // DBCM_TREE::INVALID when none. A routing element's word (bit 31 set)
    // gives the block of the element's tile (a pulse mux's LAB).
    std::uint32_t get_top_level_dbcm_instance_id(DEV_GID place_gid) const;
    // The block gid of an instance; DEV_ILLEGAL_GLOBAL_ID when none.
    DEV_GID get_top_level_dygr_block_gid(std::uint32_t instance) const;

private:
    DYGR_DIE_INFO* m_die;
    const DBCM_DEVICE* m_device;
};

// The shared utility for the die and the bundle's device (one per pair while
// a holder keeps it).
std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> cut_dev_obtain_dygr_dbcm_util(DYGR_DIE_INFO* die, const DBCM_DEVICE* device);

namespace suite {
// What hosts and create_fitter_netlist do: the part's chip from the manager
// and, unless one is installed, a bundle over the netlist (its atom netlist
// is set to the netlist otherwise). Null for an unknown part.
DBCM_BUNDLE* dbcm_load_bundle(CDB_ATOM_NETLIST* netlist, const std::string& part);
}  // namespace suite

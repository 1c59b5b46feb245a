#pragma once
// The chip database entry, as far as register packing reads it: the chip
// routing. The environment has no entry yet (FITCC_ENV::get_chip_db_entry
// answers null), so nothing makes one.
class CDB_RE_ROUTING;

class CDB_CHIP_DB_ENTRY {
public:
    const CDB_RE_ROUTING& get_routing() const;
};

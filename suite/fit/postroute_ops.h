#pragma once
// Post-route operations of the port-map and atom-to-cluster libraries
// (recording): the port-map check after the fit and the generator of
// atom-to-cluster directives.
#include "suite/base/world.h"

class CDB_CHIP_DB_ENTRY;
class DBCM_BUNDLE;

// Checks the port maps against the chip. work(): journal
// "U2B2_CHECK_OP::work(<chip|null>)", script "U2B2_CHECK_OP::work", default true.
class U2B2_CHECK_OP {
public:
    explicit U2B2_CHECK_OP(DBCM_BUNDLE* bundle) : m_bundle(bundle) {}
    bool work(CDB_CHIP_DB_ENTRY* chip);
    DBCM_BUNDLE* get_bundle() const { return m_bundle; }

private:
    DBCM_BUNDLE* m_bundle;
};

// Made by create() (journal "A2C_DIRECTIVE_GENERATOR::create(<family>, <chip|null>, <bundle|null>)"),
// deleted by its user; kept in the ledger. generate_directives(): journal and
// script "A2C_DIRECTIVE_GENERATOR::generate_directives", default true.
class A2C_DIRECTIVE_GENERATOR : public suite::LEDGER_OBJECT {
public:
    static A2C_DIRECTIVE_GENERATOR* create(unsigned family, CDB_CHIP_DB_ENTRY* chip, DBCM_BUNDLE* bundle);
    ~A2C_DIRECTIVE_GENERATOR() override = default;
    virtual bool generate_directives();

private:
    A2C_DIRECTIVE_GENERATOR() : LEDGER_OBJECT("A2C_DIRECTIVE_GENERATOR") {}
};

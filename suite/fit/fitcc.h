#pragma once
// Fitter common library: the fitter environment of one fitter run.
//
// A FITCC_ENV binds to the current design when it is made. Until the project
// and the design database are modelled, the current design is the one given
// with suite::fitcc_bind_design (a netlist the test kit built and its part).
#include <string>

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class FITCC_DEVICE;
class FITCC_ENV;

// Device factory of the fitter operation library, handed to the environment.
using FITCC_DEVICE_FACTORY_FN = FITCC_DEVICE* (*)(FITCC_ENV*);

class FITCC_ENV {
public:
    // Sets FITCC_ENV::s_env; the destructor clears it.
    FITCC_ENV(CMP_FACADE* cmp, int mode, FITCC_DEVICE_FACTORY_FN device_factory);
    virtual ~FITCC_ENV();
    FITCC_ENV(const FITCC_ENV&) = delete;
    FITCC_ENV& operator=(const FITCC_ENV&) = delete;

    // The environment of the current fitter run, or null.
    static FITCC_ENV* get_env() { return s_env; }

    CMP_FACADE* get_cmp() const { return m_cmp; }
    // The top netlist of the design; null when no design is bound.
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_netlist; }
    // Family codes of the design's part; 0 when no design is bound.
    unsigned get_base_family_code() const { return m_base_family; }
    unsigned get_internal_family_code() const { return m_internal_family; }

    static FITCC_ENV* s_env;

private:
    CMP_FACADE* m_cmp;
    CDB_ATOM_NETLIST* m_netlist = nullptr;
    unsigned m_base_family = 0;
    unsigned m_internal_family = 0;
};

namespace suite {

// The design that environments made from now on bind to. An unknown part is
// the internal error "unknown part <part>" (SUITE). A null netlist unbinds.
void fitcc_bind_design(CDB_ATOM_NETLIST* netlist, const std::string& part);

}  // namespace suite

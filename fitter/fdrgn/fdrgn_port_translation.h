#pragma once
// FDRGN_PORT_TRANSLATION: translation of the atoms' terminals to
// routing-graph ports, rewriting the affected routing. Until port
// translation is built its run only says so on the debug channel.
class CDB_CHIP_DB_ENTRY;
class FITCC_ENV;

class FDRGN_PORT_TRANSLATION {
public:
    // Internal errors "m_chip_db_entry" without a chip database entry and
    // "DBCM chip must be loaded before running delay annotation!" without a
    // loaded device bundle. Reads fdrgn_verbose_port_translation (default
    // off) and port_translation_ignore_te_test_atoms (default on).
    explicit FDRGN_PORT_TRANSLATION(FITCC_ENV* env);
    FDRGN_PORT_TRANSLATION(const FDRGN_PORT_TRANSLATION&) = delete;
    FDRGN_PORT_TRANSLATION& operator=(const FDRGN_PORT_TRANSLATION&) = delete;

    // Requires the loaded bundle (the same internal error otherwise).
    void run();

private:
    FITCC_ENV* m_env;
    CDB_CHIP_DB_ENTRY* m_chip_db_entry;
    bool m_verbose;
    bool m_ignore_te_test_atoms;
};

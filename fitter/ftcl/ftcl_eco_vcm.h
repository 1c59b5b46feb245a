#pragma once
// The ECO change engine's hold on the loaded design and the dispatcher of
// the eco words that the eco command does not serve itself.
#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

class VTCL_ARGS;

// At most one per process, created on first use and released at commit and
// unload. It belongs to the fitter environment it was made for (by serial).
// This build has no editor under it: checkpoint ids are 0 and a restore
// changes nothing, but the checkpoint stack is kept as the dispatcher
// pushes and pops it.
class FTCL_ECO_VCM {
public:
    using CHECKPOINT_ID = std::uint64_t;

    static FTCL_ECO_VCM* get();
    // Destroys the instance (if any); harmless twice. Touches nothing of the
    // design, which may be gone already.
    static void release();
    // The instance, without creating one.
    static FTCL_ECO_VCM* peek();

    CHECKPOINT_ID get_checkpoint_id() const;
    void restore_checkpoint(CHECKPOINT_ID id);

    std::uint64_t env_serial() const { return m_env_serial; }
    std::vector<CHECKPOINT_ID>& checkpoints() { return m_checkpoints; }
    // Implement options, set by "eco legalize".
    bool aggressive_routability = false;
    bool report_no_routes = false;

    // The eco words of the change engine; leaves its bool (or the query's
    // own result) in the interpreter.
    static bool process_command(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args);

private:
    FTCL_ECO_VCM();
    std::uint64_t m_env_serial = 0;
    std::vector<CHECKPOINT_ID> m_checkpoints;
};

// Process-wide engine settings, kept across engine releases.
struct FTCL_ECO_ENGINE_SETTINGS {
    bool idat = true;
    std::uint8_t sta_mode = 3;
    bool auto_legalize = false;
    bool batch_mode = false;
};
FTCL_ECO_ENGINE_SETTINGS& ftcl_eco_engine_settings();
bool ftcl_eco_is_idat_enabled();

// The usage text of "eco help [word]", one info message per line.
void ftcl_eco_print_help(VTCL_ARGS* args);
// The lines "eco help" posts for that operand.
std::vector<std::string> ftcl_eco_help_lines(const std::string& word);

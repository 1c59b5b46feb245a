// Load and unload sequence of ecoshell: static initialisers in the order
// below, destroyed in reverse order when the library unloads. Nothing else
// runs when the library loads; no command exists until a package's init
// procedure runs.
#include <cstddef>
#include <string>
#include <utility>

#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_packages.h"
#include "suite/base/gen.h"
#include "suite/base/mem.h"
#include "suite/msg/msg.h"

namespace {

// Declares one package of the table as a static package of the process
// unless the Tcl command library is loading packages dynamically (Tcl's
// load then finds the init procedure itself). Under a Qt-based host the
// package is unregistered when the library unloads; otherwise it stays.
class FTCL_TCL_STATIC_PACKAGE {
public:
    explicit FTCL_TCL_STATIC_PACKAGE(const FTCL_PACKAGE& package) : m_package(package) {
        if (!vtcl_is_dynamically_loading()) vtcl_declare_static_package(package.static_name, package.init);
    }
    ~FTCL_TCL_STATIC_PACKAGE() {
        vtcl_withdraw_static_package(m_package.init);
        if (gen_get_is_qt()) m_package.unregister();
    }
    FTCL_TCL_STATIC_PACKAGE(const FTCL_TCL_STATIC_PACKAGE&) = delete;
    FTCL_TCL_STATIC_PACKAGE& operator=(const FTCL_TCL_STATIC_PACKAGE&) = delete;

private:
    const FTCL_PACKAGE& m_package;
};

// One object per row, declared in table order; an array's elements are
// destroyed in reverse order, so the last row is unregistered first.
template <class ROWS>
struct FTCL_TCL_STATIC_PACKAGES;
template <std::size_t... ROW>
struct FTCL_TCL_STATIC_PACKAGES<std::index_sequence<ROW...>> {
    FTCL_TCL_STATIC_PACKAGE rows[sizeof...(ROW)] = {FTCL_TCL_STATIC_PACKAGE(ftcl_packages()[ROW])...};
};

// Message ids of the library and their kinds (0 error, 1 info, 2 warning).
const int REGISTERED_MSG_IDS[] = {
    20803, 20874, 21972, 20875, 20876, 20877, 20878, 20879, 20880, 20881, 20882, 20883, 20884,
    21878, 21879, 21908, 21913, 20885, 20886, 20887, 20888, 20889, 20890, 20891, 20892, 20893,
    21762, 21765, 21952, 20810, 21763, 21934, 21935, 21959, 21943, 21948, 21965, 20804, 21987,
};
const int REGISTERED_MSG_KINDS[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 1,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 0, 0, 1, 1,
};
constexpr std::size_t REGISTERED_MSG_COUNT = 39;
static_assert(std::size(REGISTERED_MSG_IDS) == REGISTERED_MSG_COUNT);
static_assert(std::size(REGISTERED_MSG_KINDS) == REGISTERED_MSG_COUNT);

// 1. The library's memory tag: built first, destroyed last.
MEM_INITIALIZER s_memory_tag("FTCL");

// 2. Message ids, before any message of the library can be built.
MSG_ID_REGISTRAR s_message_ids(REGISTERED_MSG_IDS, REGISTERED_MSG_KINDS, REGISTERED_MSG_COUNT);

// 3. The Tcl packages as static packages of the process.
FTCL_TCL_STATIC_PACKAGES<std::make_index_sequence<FTCL_PACKAGE_COUNT>> s_packages;

// 4. The ECO packages' constant texts and empty containers.
const std::string s_eco_reason("ECO");
const std::string s_auto_ram_reason("Auto RAM ECO");
const std::string s_log_auto_ram_reason("Auto RAM ECO");
const std::string s_console_name("vozar_tcl_console");
FTCL_ECO_CHANGE_LOG s_change_log;
FTCL_ECO_TAP_CONTAINERS s_tap_containers;
VCM_RESULT s_last_implement_result;

}  // namespace

const std::string& ftcl_eco_reason() { return s_eco_reason; }
const std::string& ftcl_eco_auto_ram_reason() { return s_auto_ram_reason; }
const std::string& ftcl_eco_log_auto_ram_reason() { return s_log_auto_ram_reason; }
const std::string& ftcl_eco_console_name() { return s_console_name; }
FTCL_ECO_CHANGE_LOG& ftcl_eco_change_log() { return s_change_log; }
FTCL_ECO_TAP_CONTAINERS& ftcl_eco_tap_containers() { return s_tap_containers; }
VCM_RESULT& ftcl_eco_get_last_implement_result() { return s_last_implement_result; }

/*
 * Reports interface operations of an instance to the journal: each step passes true to record_bool
 * as its default answer and returns what that gives back, holding no entries itself.
 */
#include "suite/hdb/hdb_if_json.h"

#include "suite/base/journal.h"
#include "suite/hdb/hdb.h"

HDB_IF_JSON::HDB_IF_JSON(const HDB_INSTANCE_NAME* instance)
    : LEDGER_OBJECT("HDB_IF_JSON", instance != nullptr ? instance->get_short_hpath() : std::string("null")) {}

HDB_IF_JSON::~HDB_IF_JSON() = default;

bool HDB_IF_JSON::init() { return suite::record_bool("HDB_IF_JSON::init", true); }

bool HDB_IF_JSON::add_type(const std::string& type, const std::vector<PORT_PROPERTIES>& ports,
                           const std::vector<PARAMETER_PROPERTIES>& parameters) {
    // Ports a|in|x and b|out|y give "[a|in|x; b|out|y]", and an empty vector gives "[]"; the
    // separator goes before every element but the first.
    std::string port_list = "[";
    for (std::size_t i = 0; i < ports.size(); ++i)
        port_list += (i ? "; " : "") + ports[i].name + "|" + ports[i].role + "|" + ports[i].mapped_name;
    port_list += "]";
    std::string parameter_list = "[";
    for (std::size_t i = 0; i < parameters.size(); ++i)
        parameter_list += (i ? "; " : "") + parameters[i].name + "=" + parameters[i].value;
    parameter_list += "]";
    return suite::record_bool("HDB_IF_JSON::add_type", true, type, port_list, parameter_list);
}

bool HDB_IF_JSON::apply() { return suite::record_bool("HDB_IF_JSON::apply", true); }

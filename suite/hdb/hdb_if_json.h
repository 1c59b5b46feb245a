#pragma once
// The INTERFACES JSON of an instance: typed interface entries (ports and
// parameters) that later tools read from the hierarchy database.
//
// Recording: the stand-in keeps no entries; every call is journalled, in
// order, and answers its script, else true:
//   "HDB_IF_JSON::HDB_IF_JSON(<instance path>)",
//   "HDB_IF_JSON::init()",
//   "HDB_IF_JSON::add_type(<type>, [<name>|<role>|<mapped name>; ...], [<name>=<value>; ...])",
//   "HDB_IF_JSON::apply()", "HDB_IF_JSON::~HDB_IF_JSON()".
// Kept in the ledger as HDB_IF_JSON while it lives.
#include <string>
#include <vector>

#include "suite/base/world.h"

class HDB_INSTANCE_NAME;

class HDB_IF_JSON : public suite::LEDGER_OBJECT {
public:
    // One port of an interface type.
    struct PORT_PROPERTIES {
        std::string name;
        std::string role;
        std::string mapped_name;
    };
    // One parameter of an interface type.
    struct PARAMETER_PROPERTIES {
        std::string name;
        std::string value;
    };

    // The INTERFACES JSON of the instance (null: the top level).
    explicit HDB_IF_JSON(const HDB_INSTANCE_NAME* instance);
    ~HDB_IF_JSON() override;

    // Reads the instance's entries.
    bool init();
    // Adds an entry of the type with its ports and parameters.
    bool add_type(const std::string& type, const std::vector<PORT_PROPERTIES>& ports,
                  const std::vector<PARAMETER_PROPERTIES>& parameters);
    // Writes the entries back to the instance.
    bool apply();
};

#pragma once
// Temporary: pieces another branch builds (routing-element queries, the
// device bundle loader, the speed grade of a part), declared here until it
// is merged; ftcl_delay_pending.cpp holds stand-in definitions.
#include <string>

#include "suite/dev/dbcm.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"

std::string describe_routing_element(const DYGR_ROUTE_INFO& route, DEV_GID gid);
bool route_element_is_target(const DYGR_ROUTE_INFO& route, DEV_GID gid);
// The port name of a block pin whose block is of kind owner_kind.
bool route_element_port_owner(const DYGR_ROUTE_INFO& route, const DYGR_ROUTE_ELEMENT& element,
                              DEV_ELEMENT_ENUM owner_kind, std::string* name);

class U2B2_DEVICE_LOADER {
public:
    const DBCM_DEVICE* load_bcm_device(DEV_PART_ENUM part);
};
U2B2_DEVICE_LOADER* u2b2_device_loader();

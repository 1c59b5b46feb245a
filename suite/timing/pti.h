#pragma once
// Delay annotation library: the delay estimation manager. Recording.
class PTI_DEM {
public:
    // The manager; made on first call (journal "PTI_DEM::get_instance()" then).
    static PTI_DEM* get_instance();
    // Shuts the manager down (whether or not one was made). Journal
    // "PTI_DEM::shutdown()".
    static void shutdown();
};

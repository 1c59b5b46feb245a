#pragma once
// Unloading of the fitter's device data around a pass that wants the memory
// (Finalize's hold-fixing re-route), and its reload afterwards. The stand-in
// keeps its device in memory throughout, so both are recording.
class FITCC_UNLOAD {
public:
    // Journal "FITCC_UNLOAD::unload_device_data(<stage>)".
    static void unload_device_data(int stage);
    // Journal "FITCC_UNLOAD::reload_device_data(<stage>)".
    static void reload_device_data(int stage);
};

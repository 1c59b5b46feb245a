#pragma once
// The utility objects that the outside fitter libraries call back into,
// installed at the start of a fitter run and deleted at its end.
class CMP_FACADE;
class FDRGN_PERIPHERY_PLACEMENT_UTIL;
class FDRGN_REGISTER_PACKER_OP_INTERFACE;

// Set-up, when the fitx flow is off. The environment of the run must exist.
void install_fitter_callbacks(CMP_FACADE* cmp);
// Tear-down, at the end of every run (safe when nothing was installed).
void delete_fitter_callbacks();

// The run's own objects; null outside a run and in the fitx flow.
FDRGN_PERIPHERY_PLACEMENT_UTIL* fdrgn_periphery_placement_util();
FDRGN_REGISTER_PACKER_OP_INTERFACE* fdrgn_register_packer_op_interface();

#pragma once
// The utility objects that the outside fitter libraries call back into,
// installed at the start of a fitter run and deleted at its end.
class CMP_FACADE;

// Set-up, when the fitx flow is off. The environment of the run must exist.
void install_fitter_callbacks(CMP_FACADE* cmp);
// Tear-down, at the end of every run (safe when nothing was installed).
void delete_fitter_callbacks();

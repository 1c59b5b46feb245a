#pragma once
// The pad test of the I/O setting edits. The stand-in's designs hold no I/O
// pad atom: a design pin's I/O buffer stands for its pad (for a
// bidirectional pin its input buffer), answers the direction tests as its
// pin does and carries the pad's settings. CDB_ATOM_NODE::is_io_pad, the
// kind test, is left as it is.
class CDB_ATOM_NODE;

// The design pin a buffer stands for: an input buffer fed (PADIN) from an
// input or bidirectional pin, or an output buffer that drives (PADOUT) an
// output pin. Null for anything else, the output buffer of a bidirectional
// pin included.
CDB_ATOM_NODE* cdb_pad_pin(const CDB_ATOM_NODE* atom);
// An I/O pad atom, or a buffer that stands for its pin's pad.
bool cdb_atom_is_pad(const CDB_ATOM_NODE* atom);
// Direction of a pad: a buffer answers as its pin; a pad atom is an output
// side when a node drives its PADIN, an input side when its PADOUT has a
// fan-out, bidirectional when both. False for a node that is no pad.
bool cdb_pad_is_input(const CDB_ATOM_NODE* pad);
bool cdb_pad_is_output(const CDB_ATOM_NODE* pad);
bool cdb_pad_is_bidir(const CDB_ATOM_NODE* pad);
// The output buffer that drives a pad: for a pad atom the output buffer on
// its PADIN; an output buffer standing for its pin is its own; for a
// bidirectional pin's input buffer the output buffer that drives the pin.
// Null when there is none.
CDB_ATOM_NODE* cdb_pad_output_buffer(const CDB_ATOM_NODE* pad);

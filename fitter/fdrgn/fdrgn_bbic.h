#pragma once
// Fast preservation (BBIC) as the stage driver sees it. Until fast
// preservation is built no partition is ever depopulated.
extern "C" {
// True while fast preservation holds depopulated partitions.
bool fdrgn_bbic_is_active();
}

// Splits the chip's routing back into the partitions' routing models.
void bbic_push_routing_to_partitions();
// Restores every depopulated partition to its full contents.
void bbic_restore_all_partitions();

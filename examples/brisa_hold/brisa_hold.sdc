# One clock from the pin clk, 10 ns: every path has several ns of setup
# margin. Each lane d<i> -> b<i> -> r<i> is held in place (brisa_hold.kqsf),
# all four alike, so their routes have the same shape and reach r<i> a few
# hundred ps after the clock does (about 600 ps in the slow corners and 340
# ps in the fast one on brisa_s1). The input delays below take that margin
# away and set each lane's hold miss by design, not by how the placer or
# router happened to go:
#   d0, d1, d2 miss by about 40, 80 and 120 ps in the fast corner (the slow
#     corners still pass): well inside the 200 ps the parasitic hold fixer
#     takes on and within what its dangling wires add there (about 160 ps
#     on a lane's eight candidates), so it repairs them;
#   d3 misses by about 490 ps (slow) to 760 ps (fast): more than the fixer
#     takes on in every corner, so it skips it; Finalize's SPaR (and
#     test_route_hold_fixup in korvane_sh) repairs it with a detour (the
#     core around the lanes is mostly empty).
# An input delay counts for setup and hold alike: a negative one only adds
# setup margin.
# The outputs are captured at the edge (output delay 0) and keep their hold
# margin.
# The pipeline pl -> c1..c12 -> p -> t -> pq is timed from register to
# register only (pi and pout carry no delays): its long stage into the
# interconnect register p is the clock's worst setup path, its short stage
# out of p has margin to spare, so p borrows time from it once its pulse is
# widened (pulse-width optimisation after Finalize).
create_clock -name clk -period 10.0 [get_ports clk]
set_input_delay -clock clk -0.38 [get_ports d0]
set_input_delay -clock clk -0.42 [get_ports d1]
set_input_delay -clock clk -0.46 [get_ports d2]
set_input_delay -clock clk -1.1 [get_ports d3]
set_output_delay -clock clk 0.0 [get_ports {q0 q1 q2 q3}]

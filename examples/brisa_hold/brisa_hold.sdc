# One clock from the pin clk, 10 ns: every path has several ns of setup
# margin. The inputs change right at the clock edge (input delay 0): the
# data from d<i> through b<i> reaches r<i> in a few hundred ps, but the clock
# reaches the registers only after the clock network's delay, so the short
# input paths miss hold by tens to a few hundred ps (placement decides how
# much, lane by lane). Finalize's SPaR lengthens their routes with detours
# (the core around the registers is empty). The outputs are captured at
# the edge too (output delay 0) and keep their hold margin.
# The pipeline pl -> c1..c12 -> p -> t -> pq is timed from register to
# register only (pi and pout carry no delays): its long stage into the
# interconnect register p is the clock's worst setup path, its short stage
# out of p has margin to spare, so p borrows time from it once its pulse is
# widened (pulse-width optimisation after Finalize).
create_clock -name clk -period 10.0 [get_ports clk]
set_input_delay -clock clk 0.0 [get_ports {d0 d1 d2 d3}]
set_output_delay -clock clk 0.0 [get_ports {q0 q1 q2 q3}]

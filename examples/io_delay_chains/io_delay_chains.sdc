# One clock from the pin clk, 10 ns. Each registered pin is packed with its
# register into the I/O cell (d -> rd, rq -> q, e -> re, ru -> u). The
# clock reaches the I/O registers late, so the inputs and outputs carry a
# hold margin of their own; the delays below take it away:
#   d misses hold by 160 ps at the default slow corner (the one the
#     optimiser's analyses time): its linked input chain repairs it;
#   q misses by 160 ps there as well: its linked output chain repairs it;
#   e and h keep their hold (h's chains are left alone: its fanout is above
#     the threshold korvane.ini lowers); u keeps its margin.
# The other corners are not the optimiser's (the fast one misses by more
# than a chain can give). Setup keeps several ns of margin everywhere.
create_clock -name clk -period 10.0 [get_ports clk]
set_input_delay -clock clk 1.35 [get_ports d]
set_input_delay -clock clk 2.0 [get_ports {e h}]
set_output_delay -clock clk -3.75 [get_ports q]
set_output_delay -clock clk 0.0 [get_ports u]

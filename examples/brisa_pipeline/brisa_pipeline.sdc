create_clock -name clk -period 4.0 [get_ports clk]
# The pads are left untimed: clk enters on a general-purpose pin, and its
# network delay of several nanoseconds on this part would make the pad paths
# the worst ones and hide the register-to-register pipeline this example is
# about (the long r0 -> r1 connection that retiming shortens).

# Two clocks of 10 ns from pins clk_a and clk_b. Clock clk_a times one path
# only, din into ra (qa carries no output delay); clock clk_b times b0 and
# b1 through x into rb and rb out to qb.
create_clock -name clk_a -period 10.0 [get_ports clk_a]
create_clock -name clk_b -period 10.0 [get_ports clk_b]
set_input_delay -clock clk_a 1.0 [get_ports din]
set_input_delay -clock clk_b 0.5 [get_ports {b0 b1}]
set_output_delay -clock clk_b 0.5 [get_ports qb]

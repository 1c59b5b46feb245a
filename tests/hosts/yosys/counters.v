// Made to be read back from Yosys's BLIF: a counter with enable and
// synchronous reset, an accumulator, and a register with an asynchronous
// clear.
module counters (
    input clk, rst, en, clr,
    input [3:0] din,
    output reg [3:0] count,
    output reg [5:0] acc,
    output reg [3:0] held
);
    always @(posedge clk)
        if (rst) count <= 0;
        else if (en) count <= count + 1;

    always @(posedge clk)
        acc <= acc + din;

    always @(posedge clk or posedge clr)
        if (clr) held <= 0;
        else held <= din;
endmodule

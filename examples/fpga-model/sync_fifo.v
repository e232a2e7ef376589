// A first-word-fall-through FIFO of 2^DEPTH_LOG2 words: rdata is the oldest
// word while count is not zero.  A push when full or a pop when empty is
// ignored; the owner decides what those mean.
`default_nettype none

module sync_fifo #(
    parameter DEPTH_LOG2 = 4
) (
    input  wire                clk,
    input  wire                aresetn,
    input  wire                push,
    input  wire [31:0]         wdata,
    input  wire                pop,
    output wire [31:0]         rdata,
    output reg  [DEPTH_LOG2:0] count
);
    localparam [DEPTH_LOG2:0] DEPTH = 1 << DEPTH_LOG2;

    reg [31:0] words [0:(1 << DEPTH_LOG2) - 1];
    reg [DEPTH_LOG2-1:0] wptr, rptr;

    wire take = push && count != DEPTH;
    wire give = pop && count != 0;
    assign rdata = words[rptr];

    always @(posedge clk) begin
        if (!aresetn) begin
            wptr  <= 0;
            rptr  <= 0;
            count <= 0;
        end else begin
            if (take) begin
                words[wptr] <= wdata;
                wptr        <= wptr + 1'b1;
            end
            if (give)
                rptr <= rptr + 1'b1;
            if (take && !give)
                count <= count + 1'b1;
            else if (give && !take)
                count <= count - 1'b1;
        end
    end
endmodule

`default_nettype wire

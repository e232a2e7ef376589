// A data source of the kind a capture reads: every RATE clock cycles it makes
// one word, a sequence number counting from 0 after reset, and pushes it into
// a FIFO of 1024 words that it offers on an AXI4-Stream master.  A word that
// comes due while the FIFO is full is dropped (its number is skipped, so a
// reader sees the gap) and sets the sticky overflow flag until clear.
`default_nettype none

module stream_producer #(
    parameter DEPTH_LOG2 = 10
) (
    input  wire        clk,
    input  wire        aresetn,
    input  wire [31:0] rate,
    input  wire        clear,
    output wire [15:0] level,
    output wire        full,
    output reg         overflow,
    // AXI4-Stream master
    output wire        m_axis_tvalid,
    output wire [31:0] m_axis_tdata,
    input  wire        m_axis_tready
);
    localparam [DEPTH_LOG2:0] DEPTH = 1 << DEPTH_LOG2;

    reg  [31:0] countdown, number;
    wire [DEPTH_LOG2:0] count;

    wire due = rate != 32'd0 && countdown + 32'd1 >= rate;

    assign full          = count == DEPTH;
    assign level         = {{(15 - DEPTH_LOG2){1'b0}}, count};
    assign m_axis_tvalid = count != 0;

    sync_fifo #(.DEPTH_LOG2(DEPTH_LOG2)) fifo (
        .clk(clk), .aresetn(aresetn), .push(due), .wdata(number), .pop(m_axis_tvalid && m_axis_tready),
        .rdata(m_axis_tdata), .count(count));

    always @(posedge clk) begin
        if (!aresetn) begin
            countdown <= 32'd0;
            number    <= 32'd0;
            overflow  <= 1'b0;
        end else begin
            countdown <= due || rate == 32'd0 ? 32'd0 : countdown + 32'd1;
            if (due)
                number <= number + 32'd1;
            if (due && full)
                overflow <= 1'b1;
            else if (clear)
                overflow <= 1'b0;
        end
    end
endmodule

`default_nettype wire

// The example FPGA design: the AXI4-Lite register block and the AXI4-Stream
// producer it controls, as the model wrapper (axi_model.cpp) sees them.
// Replace axi_registers with a register block of your own: the wrapper's
// AXI4-Lite master drives any slave with these ports.
`default_nettype none

module example_top (
    input  wire        clk,
    input  wire        aresetn,
    input  wire [31:0] s_axi_awaddr,
    input  wire        s_axi_awvalid,
    output wire        s_axi_awready,
    input  wire [31:0] s_axi_wdata,
    input  wire [3:0]  s_axi_wstrb,
    input  wire        s_axi_wvalid,
    output wire        s_axi_wready,
    output wire [1:0]  s_axi_bresp,
    output wire        s_axi_bvalid,
    input  wire        s_axi_bready,
    input  wire [31:0] s_axi_araddr,
    input  wire        s_axi_arvalid,
    output wire        s_axi_arready,
    output wire [31:0] s_axi_rdata,
    output wire [1:0]  s_axi_rresp,
    output wire        s_axi_rvalid,
    input  wire        s_axi_rready,
    output wire        m_axis_tvalid,
    output wire [31:0] m_axis_tdata,
    input  wire        m_axis_tready
);
    wire [31:0] rate;
    wire        clear, full, overflow;
    wire [15:0] level;

    axi_registers registers (
        .clk(clk), .aresetn(aresetn),
        .s_axi_awaddr(s_axi_awaddr), .s_axi_awvalid(s_axi_awvalid), .s_axi_awready(s_axi_awready),
        .s_axi_wdata(s_axi_wdata), .s_axi_wstrb(s_axi_wstrb), .s_axi_wvalid(s_axi_wvalid),
        .s_axi_wready(s_axi_wready), .s_axi_bresp(s_axi_bresp), .s_axi_bvalid(s_axi_bvalid),
        .s_axi_bready(s_axi_bready), .s_axi_araddr(s_axi_araddr), .s_axi_arvalid(s_axi_arvalid),
        .s_axi_arready(s_axi_arready), .s_axi_rdata(s_axi_rdata), .s_axi_rresp(s_axi_rresp),
        .s_axi_rvalid(s_axi_rvalid), .s_axi_rready(s_axi_rready),
        .rate(rate), .producer_clear(clear), .producer_level(level), .producer_full(full),
        .producer_overflow(overflow));

    stream_producer producer (
        .clk(clk), .aresetn(aresetn), .rate(rate), .clear(clear), .level(level), .full(full),
        .overflow(overflow), .m_axis_tvalid(m_axis_tvalid), .m_axis_tdata(m_axis_tdata),
        .m_axis_tready(m_axis_tready));
endmodule

`default_nettype wire

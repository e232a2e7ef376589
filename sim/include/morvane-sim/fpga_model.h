/* The FPGA behind a virtual board, as a plug-in: a model written in C or C++
 * (hand-written, or a wrapper around Verilated or other generated RTL) that
 * the board calls for every data phase of the block protocol.
 *
 * A model library exports one function, MVSIM_FPGA_MODEL_ENTRY, returning a
 * table of the functions below with abi_version set to
 * MVSIM_FPGA_MODEL_ABI_VERSION (tables of version 1, which end at error(),
 * of version 2, which end at wave(), and of version 3, which end at
 * coverage(), still load).  morvane-sim loads it with
 *     morvane-sim --fpga-model [board=N:]PATH.so[:ARGS] -- COMMAND
 *     morvane-sim --fpga-model-for DESIGN=PATH.so[:ARGS] -- COMMAND
 * and makes one instance per board with create(ARGS).
 *
 * Where it runs: each board's model lives in a process of its own (the model
 * host, morvane-sim-model-host), one thread, so the calls of one instance
 * never overlap and a model may keep global state.  While a call runs, the
 * board's transfer that needs it stays pending, as it would on hardware, so a
 * model slower than the host's time-out gives the host LIBUSB_ERROR_TIMEOUT;
 * other boards go on.  A call that does not return within the launcher's
 * --model-watchdog (default 30 s), a crash or an abort() (Verilator's $fatal)
 * ends the run: that board leaves the bus (LIBUSB_ERROR_NO_DEVICE), the
 * launcher names the cause and ends the command.  A model's process speaks
 * to its board over descriptor 3: a model that writes there breaks that
 * link and fails the same way.  destroy() runs when the board goes (the run
 * ends, or a new configuration makes a new instance); a crash in it, or one
 * that does not return within 2 s, fails the run too (exit status 124).
 *
 * Messages: what the model prints on standard output or standard error
 * ($display, $write, $error, Verilator's own lines) reaches the launcher's
 * standard error in order, whole lines prefixed "board N: FPGA model: ",
 * each before the answer of the call during which it was printed; the last
 * partial line of a model that dies is kept.  A Verilated design's $finish
 * ends its model: a wrapper that sees contextp->gotFinish() after a call
 * ends its files and calls exit(0), and the launcher names the cause with
 * Verilator's "- FILE:LINE: Verilog $finish" line.
 * Bulk OUT data is taken from the host as an FX3 buffers it: a write is
 * handed to the model and the transfer completes once the model answered.
 *
 * Pieces: addresses are the board's byte addresses.  A data phase may reach
 * the model in several pieces, cut where the host's transfers are cut.  Every
 * piece starts on a 32-bit word boundary of its data phase (not necessarily
 * of the address space: the phase's own address may be any value) and its
 * length is a multiple of 4, except for the last piece of a phase whose
 * length is not.  With incrementing set, piece k starts at the phase's
 * address plus the bytes before it; with incrementing clear (header bit 30
 * clear: one fixed address, a FIFO port) every piece and every word uses the
 * same address.
 *
 * Results: every function that returns int answers MVSIM_MODEL_OK or
 * MVSIM_MODEL_ERROR, after which error() says why; configure() answers
 * MVSIM_DONE_HIGH, MVSIM_DONE_LOW or MVSIM_MODEL_ERROR.  Any other value is a
 * model error.  A failed read or write makes the board stall that transfer's
 * endpoint (bulk IN for a read, bulk OUT for a write), so the host sees a
 * libusb error, and morvane-sim prints the text on standard error; the rest
 * of a refused write's data phase is dropped.  Before read() the buffer holds
 * bytes 0xA5, so bytes a model leaves alone reach the host as 0xA5.
 *
 * Time: each board has a simulated time, in nanoseconds since 1970 on the
 * clock of the pcap trace (--trace).  On the wall clock (morvane-sim --time
 * wall, the launcher's default) a transfer starts at the moment the board
 * takes it from the bus, but never before the previous transfer ended at the
 * link rate of 400 MB/s (2.5 ns per byte), and the trace stamps its records
 * no earlier than that end either.  In traffic time (--time traffic,
 * the default of the pytest plugin and the GoogleTest fixtures) the time
 * starts at 0 and advances only with the transfers: each starts --idle-ns
 * (default 1000) after the previous one ended and lasts its bytes at that
 * rate, so the same host program makes the same calls at the same times
 * every run, and the trace's time stamps are that time too.  Every call that
 * a transfer causes carries its start time.  Before a call whose time is later than the
 * previous call's, tick() receives the difference, so the host's idle time
 * reaches the model at its next call, and a design's clock may run through
 * it.  The first tick counts from create().  A design on a slow clock may
 * need more time for an access than has passed: on the wall clock, a model
 * that says so (ahead_ns()) is answered only once the wall clock has caught
 * up with its design, so the host sees the design's own latency and a
 * transfer's completion in the trace never comes before its bus cycles.
 */
#ifndef MORVANE_SIM_FPGA_MODEL_H
#define MORVANE_SIM_FPGA_MODEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MVSIM_FPGA_MODEL_ABI_VERSION 4u

/* The one function a model library exports:
 *     MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void)
 * (visible even when the library is built with -fvisibility=hidden). */
#define MVSIM_FPGA_MODEL_ENTRY mvsim_fpga_model_entry
#define MVSIM_FPGA_MODEL_ENTRY_NAME "mvsim_fpga_model_entry"
#define MVSIM_FPGA_MODEL_EXPORT __attribute__((visibility("default")))

enum {
    MVSIM_MODEL_OK = 0,
    MVSIM_MODEL_ERROR = -1,
};

/* configure() answers for the Done pin. */
enum {
    MVSIM_DONE_LOW = 0,
    MVSIM_DONE_HIGH = 1,
};

/* One instance of a model; its layout is the model's own. */
typedef struct mvsim_fpga_model mvsim_fpga_model;

typedef struct mvsim_fpga_model_interface {
    uint32_t abi_version; /* MVSIM_FPGA_MODEL_ABI_VERSION */
    const char* name;     /* for messages, e.g. "register bank example" */

    /* A new instance from the text after PATH.so: ("" when none).  On failure
     * returns NULL with a message in error (error_size bytes, NUL-terminated). */
    mvsim_fpga_model* (*create)(const char* args, char* error, size_t error_size);
    void (*destroy)(mvsim_fpga_model* model);

    /* The data phase of a block write: length bytes from bytes. */
    int (*write)(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length,
                 int incrementing);
    /* The data phase of a block read: fill length bytes at bytes. */
    int (*read)(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing);

    /* Optional (NULL: the board's own rule, at least one byte followed by the
     * 16 bytes 0xFF of the host's trailer).  Called with the bytes received
     * in configuration mode when the host asks for Done (request 5): the
     * design as the host sends it, which is a raw file with the bit order of
     * every byte reversed, or a compressed design unpacked, then the 16 bytes
     * 0xFF of the trailer.  Returns MVSIM_DONE_HIGH, MVSIM_DONE_LOW or
     * MVSIM_MODEL_ERROR (Done stays low). */
    int (*configure)(mvsim_fpga_model* model, const uint8_t* design, size_t length);
    /* Optional: the host's FPGA reset (request 6).  Without it, that reset
     * makes the instance anew: create() with the same arguments (the old
     * instance kept should it refuse), then destroy() of the old one, then
     * wave() again on the same file, which starts anew. */
    int (*reset)(mvsim_fpga_model* model);
    /* Optional, for models with time: the nanoseconds of simulated time that
     * passed since the previous call (see Time above); never called with 0. */
    int (*tick)(mvsim_fpga_model* model, uint64_t ns);

    /* The text of the last MVSIM_MODEL_ERROR of this instance. */
    const char* (*error)(const mvsim_fpga_model* model);

    /* Version 2, optional: start dumping the design's signals to path
     * (morvane-sim --wave; ".vcd" or ".fst").  time_ns is the simulated time
     * now, in ns since 1970: a wave whose time stamps are time_ns plus the
     * ticks that follow lines up with the pcap trace's time stamps. */
    int (*wave)(mvsim_fpga_model* model, const char* path, uint64_t time_ns);

    /* Version 3, optional: a data phase begins, the host's block write
     * (write set) or read of length bytes at address, incrementing as its
     * pieces (Pieces above), which follow.  So the model knows where the
     * phase ends: after length bytes, its last word holding length % 4 bytes
     * when that is not 0 (an AXI4-Stream model's TLAST and TKEEP).  A read
     * the host gave up, or a write a refusal ended, stops before its length;
     * the next begin_phase() starts anew.  It takes no time of its own: the
     * tick() before the phase's first piece covers the time up to it. */
    void (*begin_phase)(mvsim_fpga_model* model, uint32_t address, uint32_t length, int write, int incrementing);
    /* Version 3, optional, for models with coverage data (a design Verilated
     * with --coverage): write it to path (morvane-sim --coverage), called
     * once just before destroy(); a refusal's text reaches the launcher as a
     * line of the model's. */
    int (*coverage)(mvsim_fpga_model* model, const char* path);

    /* Version 4, optional, for models with a clock of their own: how many ns
     * the design's time is ahead of the simulated time its ticks gave it
     * (0 when it is not), asked after every read(), write(), configure() and
     * reset().  On the wall clock (--time wall) that call is answered only
     * when the wall clock has reached the design's time; in traffic time the
     * answer is not held. */
    uint64_t (*ahead_ns)(const mvsim_fpga_model* model);
} mvsim_fpga_model_interface;

typedef const mvsim_fpga_model_interface* (*mvsim_fpga_model_entry_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_SIM_FPGA_MODEL_H */

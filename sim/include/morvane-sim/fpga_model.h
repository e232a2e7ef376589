/* The FPGA behind a virtual board, as a plug-in: a model written in C or C++
 * (hand-written, or a wrapper around Verilated or other generated RTL) that
 * the board calls for every data phase of the block protocol.
 *
 * A model library exports one function, MVSIM_FPGA_MODEL_ENTRY, returning a
 * table of the functions below with abi_version set to
 * MVSIM_FPGA_MODEL_ABI_VERSION.  morvane-sim loads it with
 *     morvane-sim --fpga-model [board=N:]PATH.so[:ARGS] -- COMMAND
 * and makes one instance per board with create(ARGS).
 *
 * Calls: each instance is called by one thread at a time (the board's lock is
 * held), never re-entered.  Addresses are the board's byte addresses; every
 * read or write starts at a 32-bit word boundary of its data phase, and its
 * length is a multiple of 4 except for the last piece of a phase whose length
 * is not.  A data phase may reach the model in several pieces: with
 * incrementing set, piece k starts at the phase's address plus the bytes
 * before it; with incrementing clear (header bit 30 clear: one fixed address,
 * a FIFO port) every piece and every word uses the same address.
 *
 * Results: MVSIM_MODEL_OK, or MVSIM_MODEL_ERROR after which error() says why.
 * A failed read or write makes the board stall that transfer's endpoint (bulk
 * IN for a read, bulk OUT for a write), so the host sees a libusb error, and
 * morvane-sim prints the text on standard error.
 */
#ifndef MORVANE_SIM_FPGA_MODEL_H
#define MORVANE_SIM_FPGA_MODEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MVSIM_FPGA_MODEL_ABI_VERSION 1u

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
     * in configuration mode when the host asks for Done (request 5); returns
     * MVSIM_DONE_HIGH, MVSIM_DONE_LOW or MVSIM_MODEL_ERROR (Done stays low). */
    int (*configure)(mvsim_fpga_model* model, const uint8_t* design, size_t length);
    /* Optional: the host's FPGA reset (request 6). */
    int (*reset)(mvsim_fpga_model* model);
    /* Optional, for models with time: called before every other call with
     * the nanoseconds of host time since the last one (or since create). */
    int (*tick)(mvsim_fpga_model* model, uint64_t ns);

    /* The text of the last MVSIM_MODEL_ERROR of this instance. */
    const char* (*error)(const mvsim_fpga_model* model);
} mvsim_fpga_model_interface;

typedef const mvsim_fpga_model_interface* (*mvsim_fpga_model_entry_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_SIM_FPGA_MODEL_H */

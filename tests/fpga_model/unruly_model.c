/* A test FPGA model that misbehaves as its argument says, over 256 bytes of
 * memory at address 0:
 *   slow=MS   every read and write sleeps MS milliseconds first
 *   slowstart=MS  create() sleeps MS milliseconds
 *   block     every read waits for ever
 *   crash     every read dies of SIGSEGV (a sanitizer's handler taken off first)
 *   fatal     every read prints an RTL-style error and aborts
 *   result=N  every read returns N without touching the buffer
 *   lazy      every read returns MVSIM_MODEL_OK without touching the buffer
 *   clock     reads return the simulated microseconds it was ticked so far
 *   say       every read prints a line on standard output and one on standard error
 *   session   every read prints its address; a read of 0x80 aborts as fatal does
 *   phases    every data phase's begin_phase() prints the phase
 *   finish    every read ends the model as a Verilated design's $finish does
 *   partial   every read prints the start of a line, then dies of SIGSEGV
 *   junk      every read writes stray bytes on the model host's link
 *   huge      every read writes an answer announcing 1 TiB on the link
 *   half      every read writes half an answer on the link, then exits
 *   stall     every read writes half an answer on the link, then waits for ever
 *   unasked   every read has stray bytes written on the link 100 ms after it
 *   destroyabort, destroyhang   destroy() aborts, or waits for ever
 *   (none)    plain memory
 * The link modes speak the host's wire layout: its descriptor 3, answers of
 * {int32 result, uint32 text length, uint64 data length}. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <morvane-sim/fpga_model.h>

enum { Size = 256, LinkFd = 3 };

struct answer_head {
    int32_t result;
    uint32_t text_length;
    uint64_t length;
};

struct mvsim_fpga_model {
    char mode[32];
    long value;
    uint64_t ticked;
    uint8_t memory[Size];
};

static mvsim_fpga_model* create(const char* args, char* error, size_t error_size)
{
    mvsim_fpga_model* model = calloc(1, sizeof *model);
    if (!model) {
        snprintf(error, error_size, "out of memory");
        return NULL;
    }
    const char* equals = strchr(args, '=');
    const size_t name = equals ? (size_t)(equals - args) : strlen(args);
    snprintf(model->mode, sizeof model->mode, "%.*s", (int)name, args);
    model->value = equals ? strtol(equals + 1, NULL, 0) : 0;
    if (strcmp(model->mode, "slowstart") == 0) {
        const struct timespec span = {model->value / 1000, (model->value % 1000) * 1000000L};
        nanosleep(&span, NULL);
    }
    return model;
}

static int is(const mvsim_fpga_model* model, const char* mode)
{
    return strcmp(model->mode, mode) == 0;
}

static void destroy(mvsim_fpga_model* model)
{
    if (is(model, "destroyabort"))
        abort();
    if (is(model, "destroyhang"))
        for (;;)
            pause();
    free(model);
}

static void on_link(const void* bytes, size_t length)
{
    if (write(LinkFd, bytes, length) != (ssize_t)length)
        abort();
}

static void* write_unasked(void* unused)
{
    (void)unused;
    const struct timespec span = {0, 100 * 1000000L};
    nanosleep(&span, NULL);
    on_link("stray", 5);
    return NULL;
}

static void fatal(void)
{
    fprintf(stderr, "%%Error: unruly.v:7: Assertion failed in TOP.unruly\n");
    abort();
}

/* The misdeeds of the link modes. */
static void break_link(const mvsim_fpga_model* model)
{
    static const char junk[40] = "not an answer, not a header: junk bytes";
    const struct answer_head huge = {MVSIM_MODEL_OK, 0, (uint64_t)1 << 40};
    const struct answer_head plain = {MVSIM_MODEL_OK, 0, 4};
    pthread_t thread;
    if (is(model, "junk"))
        on_link(junk, sizeof junk);
    else if (is(model, "huge"))
        on_link(&huge, sizeof huge);
    else if (is(model, "half") || is(model, "stall")) {
        on_link(&plain, sizeof plain / 2);
        if (is(model, "half"))
            _exit(0);
        for (;;)
            pause();
    } else if (is(model, "unasked") && pthread_create(&thread, NULL, write_unasked, NULL) == 0)
        pthread_detach(thread);
}

static void delay(const mvsim_fpga_model* model)
{
    if (is(model, "slow")) {
        const struct timespec span = {model->value / 1000, (model->value % 1000) * 1000000L};
        nanosleep(&span, NULL);
    }
}

static uint8_t* at(mvsim_fpga_model* model, uint32_t address, size_t i, int incrementing)
{
    return &model->memory[((incrementing ? address + i : address + i % 4)) % Size];
}

static int model_write(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
{
    delay(model);
    for (size_t i = 0; i < length; ++i)
        *at(model, address, i, incrementing) = bytes[i];
    return MVSIM_MODEL_OK;
}

static int model_read(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
{
    delay(model);
    if (is(model, "block"))
        for (;;)
            pause();
    if (is(model, "crash")) {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    if (is(model, "say")) {
        printf("unruly: a line on standard output\n");
        fprintf(stderr, "unruly: a line on standard error\n");
    }
    if (is(model, "finish")) {
        printf("- unruly.v:9: Verilog $finish\n");
        exit(0);
    }
    if (is(model, "partial")) {
        fprintf(stderr, "unruly: last words without a newline");
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    break_link(model);
    if (is(model, "fatal"))
        fatal();
    if (is(model, "session")) {
        printf("unruly: read at 0x%08x\n", address);
        if (address == 0x80)
            fatal();
    }
    if (is(model, "result"))
        return (int)model->value;
    if (is(model, "lazy"))
        return MVSIM_MODEL_OK;
    if (is(model, "clock")) {
        const uint32_t us = (uint32_t)(model->ticked / 1000);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = (uint8_t)(us >> (8 * (i % 4)));
        return MVSIM_MODEL_OK;
    }
    for (size_t i = 0; i < length; ++i)
        bytes[i] = *at(model, address, i, incrementing);
    return MVSIM_MODEL_OK;
}

static int tick(mvsim_fpga_model* model, uint64_t ns)
{
    model->ticked += ns;
    return MVSIM_MODEL_OK;
}

static void begin_phase(mvsim_fpga_model* model, uint32_t address, uint32_t length, int write, int incrementing)
{
    if (is(model, "phases"))
        printf("unruly: %s phase of %u bytes at 0x%08x%s\n", write ? "write" : "read", length, address,
               incrementing ? "" : " (fixed address)");
}

static const char* error(const mvsim_fpga_model* model)
{
    (void)model;
    return "the unruly model refuses";
}

MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void)
{
    static const mvsim_fpga_model_interface interface = {
        MVSIM_FPGA_MODEL_ABI_VERSION, "unruly", create, destroy, model_write, model_read, NULL, NULL, tick, error, NULL,
        begin_phase, NULL, NULL,
    };
    return &interface;
}

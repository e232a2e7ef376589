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
 *   (none)    plain memory */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <morvane-sim/fpga_model.h>

enum { Size = 256 };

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

static void destroy(mvsim_fpga_model* model)
{
    free(model);
}

static int is(const mvsim_fpga_model* model, const char* mode)
{
    return strcmp(model->mode, mode) == 0;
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
    if (is(model, "fatal")) {
        fprintf(stderr, "%%Error: unruly.v:7: Assertion failed in TOP.unruly\n");
        abort();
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

static const char* error(const mvsim_fpga_model* model)
{
    (void)model;
    return "the unruly model refuses";
}

MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void)
{
    static const mvsim_fpga_model_interface interface = {
        MVSIM_FPGA_MODEL_ABI_VERSION, "unruly", create, destroy, model_write, model_read, NULL, NULL, tick, error, NULL,
    };
    return &interface;
}

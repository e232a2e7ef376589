/* A test FPGA model in plain C: 256 bytes of memory at address 0 that refuses
 * every other address.  Built once more with PICKY_ABI_VERSION set to a
 * version no launcher speaks, and once as a version 2 and a version 3
 * table, whose entries past the end of a real table of that version
 * (begin_phase(), ahead_ns()) abort: a launcher that calls them reads past
 * the table. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <morvane-sim/fpga_model.h>

#ifndef PICKY_ABI_VERSION
/* The version ends up in the first field of the interface table at the end and nowhere else, so
   both builds act alike once loaded. */
#define PICKY_ABI_VERSION MVSIM_FPGA_MODEL_ABI_VERSION
#endif

enum { Size = 256 };

struct mvsim_fpga_model {
    uint8_t memory[Size];
    char error[96];
};

static mvsim_fpga_model* create(const char* args, char* error, size_t error_size)
{
    /* NULL and "" both count as no arguments. The refusal goes to the caller's buffer, since there
       is no model yet whose error field could hold it. */
    if (args && *args) {
        snprintf(error, error_size, "the picky model takes no arguments, got '%s'", args);
        return NULL;
    }
    /* Zeroed, so memory reads 0 before the first write and error is an empty string before the
       first refusal. */
    mvsim_fpga_model* model = calloc(1, sizeof *model);
    if (!model)
        snprintf(error, error_size, "out of memory");
    return model;
}

static void destroy(mvsim_fpga_model* model)
{
    free(model);
}

/* The bytes an access touches, or NULL with the reason kept. */
static uint8_t* decode(mvsim_fpga_model* model, uint32_t address, size_t length, int incrementing)
{
    /* A fixed address reuses the same four bytes whatever the length: 100 bytes at 252 pass when
       fixed but fail when incrementing, where only 4 remain. */
    const size_t span = incrementing ? length : 4;
    /* The order matters: Size - address is unsigned and would wrap for an address past the end.
       Subtracting also avoids an overflow in address + span. */
    if (address < Size && span <= Size - address)
        return model->memory + address;
    snprintf(model->error, sizeof model->error, "address 0x%08x is not decoded by the picky model", address);
    return NULL;
}

static int model_write(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
{
    /* The whole range is checked before a byte is copied, so a refused write changes nothing. */
    uint8_t* target = decode(model, address, length, incrementing);
    if (!target)
        return MVSIM_MODEL_ERROR;
    for (size_t i = 0; i < length; ++i)
        target[incrementing ? i : i % 4] = bytes[i];
    return MVSIM_MODEL_OK;
}

static int model_read(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
{
    const uint8_t* source = decode(model, address, length, incrementing);
    if (!source)
        return MVSIM_MODEL_ERROR;
    for (size_t i = 0; i < length; ++i)
        bytes[i] = source[incrementing ? i : i % 4];
    return MVSIM_MODEL_OK;
}

static const char* error(const mvsim_fpga_model* model)
{
    /* Points into the model: valid until destroy(), and overwritten by the next refused access. */
    return model->error;
}

static void past_the_table(mvsim_fpga_model* model, uint32_t address, uint32_t length, int write, int incrementing)
{
    (void)model, (void)address, (void)length, (void)write, (void)incrementing;
    abort();
}

static uint64_t ahead_past_the_table(const mvsim_fpga_model* model)
{
    (void)model;
    abort();
}

MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void)
{
    static const mvsim_fpga_model_interface interface = {
        PICKY_ABI_VERSION, "picky", create, destroy, model_write, model_read, NULL, NULL, NULL, error, NULL,
        PICKY_ABI_VERSION == 2 ? past_the_table : NULL, NULL, PICKY_ABI_VERSION < 4 ? ahead_past_the_table : NULL,
    };
    return &interface;
}

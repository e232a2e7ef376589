/* A test FPGA model in plain C: a counting FIFO.  Every 32-bit word read, at
 * any address and in either address mode, is the next value of a counter
 * from 0, little-endian; writes are taken and dropped.  Arguments make one
 * fault in the stream: "lose=K" skips a value at word K (word K reads K+1),
 * "repeat=K" gives word K the value of word K-1 again. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <morvane-sim/fpga_model.h>

struct mvsim_fpga_model {
    uint64_t words;  /* words read so far */
    uint32_t next;   /* the value of the next word */
    uint64_t lose_at, repeat_at; /* UINT64_MAX: no such fault */
};

static mvsim_fpga_model* create(const char* args, char* error, size_t error_size)
{
    mvsim_fpga_model* model = calloc(1, sizeof *model);
    if (!model) {
        snprintf(error, error_size, "out of memory");
        return NULL;
    }
    model->lose_at = model->repeat_at = UINT64_MAX;
    unsigned long long at = 0;
    char extra = 0;
    if (!args || !*args)
        return model;
    if (sscanf(args, "lose=%llu%c", &at, &extra) == 1)
        model->lose_at = at;
    else if (sscanf(args, "repeat=%llu%c", &at, &extra) == 1 && at > 0)
        model->repeat_at = at;
    else {
        snprintf(error, error_size, "the counter model takes lose=K or repeat=K (K > 0), got '%s'", args);
        free(model);
        return NULL;
    }
    return model;
}

static void destroy(mvsim_fpga_model* model)
{
    free(model);
}

static int model_write(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
{
    (void)model, (void)address, (void)bytes, (void)length, (void)incrementing;
    return MVSIM_MODEL_OK;
}

static uint32_t next_word(mvsim_fpga_model* model)
{
    if (model->words == model->lose_at)
        ++model->next;
    if (model->words == model->repeat_at)
        --model->next;
    ++model->words;
    return model->next++;
}

static int model_read(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
{
    (void)address, (void)incrementing;
    /* A last piece shorter than a word takes the low bytes of one. */
    for (size_t at = 0; at < length; at += 4) {
        const uint32_t word = next_word(model);
        for (size_t i = 0; i < 4 && at + i < length; ++i)
            bytes[at + i] = (uint8_t)(word >> (8 * i));
    }
    return MVSIM_MODEL_OK;
}

static const char* error(const mvsim_fpga_model* model)
{
    (void)model;
    return "";
}

MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void)
{
    static const mvsim_fpga_model_interface interface = {
        MVSIM_FPGA_MODEL_ABI_VERSION, "counting FIFO", create, destroy, model_write, model_read, NULL, NULL, NULL, error,
        NULL, NULL, NULL, NULL,
    };
    return &interface;
}

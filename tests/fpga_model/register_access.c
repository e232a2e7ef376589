/* register_access [--serial S] read ADDR | write ADDR VALUE | program FILE |
 * program-memory FILE: one register access, or one FPGA configuration from a
 * raw design file (MvProgramFpgaFromBin) or from its bytes in memory, sent
 * unchanged, through the library's C interface to the first board, or to the
 * one with serial S.  Prints the value read; a failure's text goes to
 * standard error with exit status 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "morvane.h"

static int fail(int id)
{
    char text[MV_TEXT_BUFFER_SIZE];
    MvGetLastErrorText(id, text);
    fprintf(stderr, "register_access: %s\n", text);
    MvCleanup();
    return 1;
}

/* Opens the board with the serial, or the first one when serial is NULL. */
static int openBoard(const char* serial, int* handle)
{
    int count = 0, id;
    if ((id = MvEnumerate(0x04b4, 0x00f1, &count)) != 0)
        return id;
    for (int i = 0; i < count; ++i) {
        char text[MV_TEXT_BUFFER_SIZE];
        if ((id = MvOpen(i, handle)) != 0)
            return id;
        if (!serial || (MvGetSerialNumber(*handle, text) == 0 && strcmp(text, serial) == 0))
            return 0;
        MvClose(*handle);
    }
    fprintf(stderr, "register_access: no board with serial %s\n", serial);
    exit(1);
}

static int program(const char* serial, const char* path, int fromMemory)
{
    int handle = 0, id;
    if ((id = MvInit()) != 0 || (id = openBoard(serial, &handle)) != 0)
        return fail(id);
    if (!fromMemory) {
        if ((id = MvProgramFpgaFromBin(handle, path)) != 0)
            return fail(id);
        MvCleanup();
        return 0;
    }
    static unsigned char design[1 << 20];
    FILE* file = fopen(path, "rb");
    const size_t size = file ? fread(design, 1, sizeof design, file) : 0;
    if (file)
        fclose(file);
    if ((id = MvProgramFpgaFromMemory(handle, design, (int)size, 0)) != 0)
        return fail(id);
    MvCleanup();
    return 0;
}

int main(int argc, char** argv)
{
    const char* serial = NULL;
    if (argc > 2 && strcmp(argv[1], "--serial") == 0) {
        serial = argv[2];
        argc -= 2;
        argv += 2;
    }
    const int write = argc == 4 && strcmp(argv[1], "write") == 0;
    if (argc == 3 && strncmp(argv[1], "program", 7) == 0)
        return program(serial, argv[2], strcmp(argv[1], "program-memory") == 0);
    if (!write && !(argc == 3 && strcmp(argv[1], "read") == 0)) {
        fprintf(stderr, "usage: register_access read ADDR | write ADDR VALUE | program FILE | program-memory FILE\n");
        return 2;
    }
    const uint32_t address = (uint32_t)strtoul(argv[2], NULL, 0);
    int handle = 0, id;
    if ((id = MvInit()) != 0 || (id = openBoard(serial, &handle)) != 0)
        return fail(id);
    if (write) {
        if ((id = MvWriteRegister(handle, address, (uint32_t)strtoul(argv[3], NULL, 0))) != 0)
            return fail(id);
    } else {
        uint32_t value = 0;
        if ((id = MvReadRegister(handle, address, &value)) != 0)
            return fail(id);
        printf("0x%08x\n", value);
    }
    MvCleanup();
    return 0;
}

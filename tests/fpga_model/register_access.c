/* register_access read ADDR | write ADDR VALUE: one register access to the
 * first board through the library's C interface.  Prints the value read;
 * a failure's text goes to standard error with exit status 1. */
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

int main(int argc, char** argv)
{
    const int write = argc == 4 && strcmp(argv[1], "write") == 0;
    if (!write && !(argc == 3 && strcmp(argv[1], "read") == 0)) {
        fprintf(stderr, "usage: register_access read ADDR | write ADDR VALUE\n");
        return 2;
    }
    const uint32_t address = (uint32_t)strtoul(argv[2], NULL, 0);
    int count = 0, handle = 0, id;
    if ((id = MvInit()) != 0 || (id = MvEnumerate(0x04b4, 0x00f1, &count)) != 0 || (id = MvOpen(0, &handle)) != 0)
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

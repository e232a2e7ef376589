/*
 * Lists the boards with the given vendor and product id (default 04b4:00f1),
 * opens each, prints its identity records and checks a register and a block
 * round trip.  Run it against real boards, or against virtual ones:
 *   morvane-sim --boards 2 -- morvane-demo
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "morvane.h"

/* Returns 1 for a failure and 0 for success, so calls chained with || stop at the first error and
   print just that one. */
static int report(int error, const char* what)
{
    char text[MV_TEXT_BUFFER_SIZE];
    if (error == 0)
        return 0;
    MvGetLastErrorText(error, text);
    fprintf(stderr, "%s failed: %s\n", what, text);
    return 1;
}

static int showBoard(int index)
{
    int handle, major, minor, third, derivate;
    char serial[MV_TEXT_BUFFER_SIZE], info[MV_TEXT_BUFFER_SIZE];
    unsigned char out[10000], in[10000];
    uint32_t value = 0;
    int failed;

    if (report(MvOpen(index, &handle), "MvOpen"))
        return 1;
    /* Each call runs only if those before it succeeded. A failure skips the later steps but still
       reaches MvClose at the end. */
    failed = report(MvGetFirmwareVersion(handle, &major, &minor, &third), "MvGetFirmwareVersion") ||
             report(MvGetSerialNumber(handle, serial), "MvGetSerialNumber") ||
             report(MvGetDerivateInfo(handle, info), "MvGetDerivateInfo") ||
             report(MvWriteRegister(handle, 0x10, 0xC0FFEE00u + (uint32_t)index), "MvWriteRegister") ||
             report(MvReadRegister(handle, 0x10, &value), "MvReadRegister");
    if (!failed) {
        /* Adding the index gives neighbouring boards different data, so a block from the wrong
           board would not match. Values wrap at 256: on board 1, byte 37 is 37 * 7 + 1 = 260,
           stored as 4. */
        for (size_t i = 0; i < sizeof out; i++)
            out[i] = (unsigned char)(i * 7 + (size_t)index);
        failed = report(MvWriteBlock(handle, 0x1000, out, (int)sizeof out, 0), "MvWriteBlock") ||
                 report(MvReadBlock(handle, 0x1000, in, (int)sizeof in, 0), "MvReadBlock");
    }
    if (!failed) {
        printf("board %d: firmware %d.%d, serial \"%s\", derivate \"%s\"", index, major, minor, serial, info);
        /* The id is optional: if this call fails, the error is printed and the line goes on
           without it, but the board does not count as failed. */
        if (report(MvGetDerivateId(handle, &derivate), "MvGetDerivateId") == 0)
            printf(" (id %d)", derivate);
        printf(", register 0x10 = 0x%08x, %zu-byte block %s\n", value, sizeof in,
               memcmp(out, in, sizeof in) == 0 ? "round trip ok" : "MISMATCH");
        failed = memcmp(out, in, sizeof in) != 0;
    }
    /* The close stands first so that || cannot skip it when an earlier step has failed. */
    return report(MvClose(handle), "MvClose") || failed;
}

int main(int argc, char** argv)
{
    /* Base 16 accepts the ids with or without a 0x prefix. The cast at MvEnumerate keeps only the
       low 16 bits, while the line printed later shows the number as parsed. */
    unsigned vendor = argc > 1 ? (unsigned)strtoul(argv[1], NULL, 16) : 0x04b4;
    unsigned product = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 16) : 0x00f1;
    int major, minor, patch, count = 0, failures = 0;

    MvGetVersion(&major, &minor, &patch);
    printf("libmorvane %d.%d.%d\n", major, minor, patch);
    if (report(MvInit(), "MvInit"))
        return 1;
    if (report(MvEnumerate((uint16_t)vendor, (uint16_t)product, &count), "MvEnumerate")) {
        MvCleanup();
        return 1;
    }
    printf("%d board(s) with V:P %04x:%04x\n", count, vendor, product);
    for (int i = 0; i < count; i++)
        failures += showBoard(i);
    /* An error here is printed but leaves the exit status alone. */
    report(MvCleanup(), "MvCleanup");
    /* Finding no board is a failure too, so a script cannot mistake an empty bus for a passed
       check. */
    return failures == 0 && count > 0 ? 0 : 1;
}

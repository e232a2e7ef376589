/*
 * read_block_loop SIZE COUNT - the C side of bench/python_read_into.py: opens
 * the first board, reads SIZE bytes COUNT times with MvReadBlock into one
 * buffer after one warm-up read, and prints the bytes per second of the timed
 * reads.  Run under morvane-sim.
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "morvane.h"

static double seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: read_block_loop SIZE COUNT\n");
        return 2;
    }
    const int size = atoi(argv[1]);
    const int count = atoi(argv[2]);
    unsigned char* data = malloc(size > 0 ? (size_t)size : 1);
    int boards = 0;
    int handle = 0;
    if (!data || size <= 0 || count <= 0 || MvInit() != 0 || MvEnumerate(0x04b4, 0x00f1, &boards) != 0 ||
        boards < 1 || MvOpen(0, &handle) != 0 || MvReadBlock(handle, 0, data, size, 0) != 0) {
        fprintf(stderr, "read_block_loop: no board to read\n");
        free(data);
        return 1;
    }
    int failed = 0;
    const double start = seconds();
    for (int i = 0; i < count && !failed; ++i)
        failed = MvReadBlock(handle, 0, data, size, 0) != 0;
    const double elapsed = seconds() - start;
    MvCleanup();
    free(data);
    if (failed) {
        fprintf(stderr, "read_block_loop: MvReadBlock failed\n");
        return 1;
    }
    printf("%.0f\n", (double)size * count / elapsed);
    return 0;
}

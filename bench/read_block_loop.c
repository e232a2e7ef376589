/*
 * read_block_loop - the C side of bench/python_read_into.py.  Opens the first
 * free board, says "ready", then for each line "SIZE COUNT" on standard input
 * reads SIZE bytes COUNT times with MvReadBlock into one buffer (after one
 * untimed read) and answers the bytes per second of the timed reads.  Kept
 * running between rounds so that the rounds of C and Python can alternate
 * quickly.  Run under morvane-sim.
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

static int measure(int handle, int size, int count)
{
    unsigned char* data = malloc((size_t)size);
    int failed = !data || MvReadBlock(handle, 0, data, size, 0) != 0;
    const double start = seconds();
    for (int i = 0; i < count && !failed; ++i)
        failed = MvReadBlock(handle, 0, data, size, 0) != 0;
    const double elapsed = seconds() - start;
    free(data);
    if (failed)
        return 1;
    printf("%.0f\n", (double)size * count / elapsed);
    fflush(stdout);
    return 0;
}

int main(void)
{
    int boards = 0;
    int handle = 0;
    if (MvInit() != 0 || MvEnumerate(0x04b4, 0x00f1, &boards) != 0 || boards < 1 || MvOpen(0, &handle) != 0) {
        fprintf(stderr, "read_block_loop: no board to read\n");
        return 1;
    }
    puts("ready");
    fflush(stdout);
    int size = 0;
    int count = 0;
    int status = 0;
    while (status == 0 && scanf("%d %d", &size, &count) == 2) {
        if (size <= 0 || count <= 0) {
            fprintf(stderr, "read_block_loop: bad round %d %d\n", size, count);
            status = 2;
        } else if (measure(handle, size, count) != 0) {
            fprintf(stderr, "read_block_loop: MvReadBlock failed\n");
            status = 1;
        }
    }
    MvCleanup();
    return status;
}

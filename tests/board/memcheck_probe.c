/* A program with the faults memcheck must catch, one per argument: "leak"
 * loses a heap block, "overread" reads one byte past one.  It shows that the
 * memcheck test's command line fails on them; without argument it is clean. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    const char* fault = argc > 1 ? argv[1] : "";
    char* block = malloc(16);
    if (!block)
        return 2;
    memset(block, 'x', 16);
    /* volatile: the compiler may not see, and refuse, the index. */
    volatile size_t past = 16;
    if (strcmp(fault, "overread") == 0)
        printf("%d\n", block[past]);
    if (strcmp(fault, "leak") == 0)
        block = NULL;
    free(block);
    return 0;
}

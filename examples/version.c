/* Loads libmorvane and prints its version. */
#include <stdio.h>

#include "morvane.h"

int main(void)
{
    int major, minor, patch;
    MvGetVersion(&major, &minor, &patch);
    printf("libmorvane %d.%d.%d\n", major, minor, patch);
    return 0;
}

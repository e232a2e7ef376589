/* A C program that includes its own <global.h> beside <morvane.h>. */
#include <global.h>
#include <morvane.h>
#include <stdio.h>

#ifndef APP_OWN_GLOBAL
#error "<global.h> is not the application's own"
#endif

int main(void)
{
    int major = 0, minor = 0, patch = 0;
    MvGetVersion(&major, &minor, &patch);
    printf("%s, library %d.%d.%d\n", APP_OWN_GLOBAL, major, minor, patch);
    return 0;
}

/* Lists the boards with the default ids through an installed
   libmorvane-util, built with its pkg-config file alone. */
#include <stdio.h>

#include <morvane-util.h>

int main(void)
{
    MvuBoard boards[8];
    int count = 0;
    if (MvuListBoards(0x04b4, 0x00f1, boards, 8, &count) != MVU_OK) {
        fprintf(stderr, "%s\n", MvuLastErrorText());
        return 1;
    }
    printf("%d board(s)\n", count);
    for (int i = 0; i < count && i < 8; ++i)
        printf("%s %s %dM %s\n", boards[i].port_path, boards[i].serial, boards[i].speed_mbps,
               MvuAccessText(boards[i].access));
    return 0;
}

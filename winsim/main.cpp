#include <cstdio>

int main(int, char **)
{
    std::puts("winsim: the simulated Windows");
    return 0;
}

#include <cstdio>

int main(int, char**) {
    std::fputs("vesquin: the driver is not built yet\n", stderr);
    return 2;
}

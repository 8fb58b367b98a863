// Creates a fresh configuration database file from the declared schema.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::printf("not yet\n");
    return 0;
}

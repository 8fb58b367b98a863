// Example host: loads the library with dlopen, as the application manager
// does, and asks its factory for every interface object.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* lib = argc > 1 ? argv[1] : "./libAppMgrDB.so";
    void* h = dlopen(lib, RTLD_NOW);
    if (!h) {
        std::fprintf(stderr, "cannot load %s: %s\n", lib, dlerror());
        return 1;
    }
    std::printf("loaded %s\n", lib);
    dlclose(h);
    return 0;
}

// The process entry of kestrovane-stats.
#include "kestrovane-stats.hpp"

int main(int argc, char** argv) {
    return ks::run(argc, argv);
}

/*
 * Makes the huge-page relaunch call before `relvyn::run`, whose result becomes the exit status.
 */
#include "core/huge_pages.h"
#include "relvyn/relvyn.h"

int main(int argc, char** argv) {
    core::relaunch_with_huge_page_heap(argv);
    return relvyn::run(argc, argv);
}

// For fuzz/sweep.py: how this build's editor makes a copy, by the names of
// tests/conversion/corpus_outcomes.txt. Usage: sweep_copy_kind SOURCE COPY DATE
#include "copy_kind.h"
#include "test_files.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: sweep_copy_kind SOURCE COPY DATE\n", stderr);
        return 2;
    }
    try {
        const quorvel::test::Bytes source = quorvel::test::read_bytes(argv[1]);
        const quorvel::test::Bytes copy = quorvel::test::read_bytes(argv[2]);
        std::puts(quorvel::test::copy_kind(source, copy, argv[3]).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sweep_copy_kind: %s\n", error.what());
        return 1;
    }
    return 0;
}

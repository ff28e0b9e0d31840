// Prints the digest of pyramid runs on PPM photographs and generated images, so that two
// builds of the engine can be compared output for output (diff the two printouts), or, with
// --table, the table rows of the agreement test (a hash of each run's console lines and
// digest).
//   pyramid_digest [--sparse | --table] pixels|basins THRESHOLD INPUT...
// INPUT is a binary PPM file or gen:KIND:WIDTH:HEIGHT:SEED with KIND one of noise,
// constant, stripes, columns, photo, blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LargeAlloc.h"
#include "PyramidDigest.h"
#include "TestImages.h"

int main(int argc, char** argv) {
    // As the window and the Python module run: every run after the first gets arrays that
    // earlier runs wrote, so an output that depended on what fresh memory holds would differ.
    KeepReleasedLargeArrays(size_t{128} << 20);
    int a = 1;
    const bool sparse = a < argc && std::strcmp(argv[a], "--sparse") == 0;
    const bool table = a < argc && std::strcmp(argv[a], "--table") == 0;
    if (sparse || table) ++a;
    if (argc - a < 3) {
        std::fprintf(
            stderr,
            "usage: pyramid_digest [--sparse | --table] pixels|basins THRESHOLD INPUT...\n");
        return 2;
    }
    const bool basins = std::strcmp(argv[a], "basins") == 0;
    const int threshold = std::atoi(argv[a + 1]);
    for (int i = a + 2; i < argc; ++i) {
        const std::string input = argv[i];
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        if (!LoadTestImage(input, &rgb, &width, &height)) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 2;
        }
        const SegImage image{rgb.data(), 3, width, height, width * height};
        const digest::Run run{image, threshold, basins};
        if (table) {
            const std::string text = digest::CapturedDigest(run);
            const std::string name = input.substr(input.find_last_of('/') + 1);
            std::printf("    {\"%s\", %d, %s, 0x%sull},\n", name.c_str(), threshold,
                        basins ? "true" : "false",
                        digest::Hex(digest::Fnv(text.data(), text.size())).c_str());
            continue;
        }
        std::printf("== %s %s %d\n", input.c_str(), basins ? "basins" : "pixels", threshold);
        std::fflush(stdout);
        const std::string text = digest::DigestRun(run, !sparse);
        std::fflush(stdout);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

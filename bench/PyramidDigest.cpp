// Prints the digest of pyramid runs on PPM photographs and generated images, so that two
// builds of the engine can be compared output for output (diff the two printouts).
//   pyramid_digest [--sparse] pixels|basins THRESHOLD INPUT...
// INPUT is a binary PPM file or gen:KIND:WIDTH:HEIGHT:SEED with KIND one of noise,
// constant, stripes, columns, photo, blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "PyramidDigest.h"
#include "TestImages.h"

namespace {

bool ReadPpm(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> *width >> *height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255) return false;
    in.get();
    rgb->resize(static_cast<size_t>(*width) * *height * 3);
    in.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
    return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
    int a = 1;
    bool sparse = false;
    if (a < argc && std::strcmp(argv[a], "--sparse") == 0) {
        sparse = true;
        ++a;
    }
    if (argc - a < 3) {
        std::fprintf(stderr, "usage: pyramid_digest [--sparse] pixels|basins THRESHOLD INPUT...\n");
        return 2;
    }
    const bool basins = std::strcmp(argv[a], "basins") == 0;
    const int threshold = std::atoi(argv[a + 1]);
    for (int i = a + 2; i < argc; ++i) {
        const std::string input = argv[i];
        std::vector<uint8_t> rgb;
        int width = 0, height = 0;
        if (input.rfind("gen:", 0) == 0) {
            if (!MakeTestImage(input.substr(4), &rgb, &width, &height)) {
                std::fprintf(stderr, "bad generator %s\n", input.c_str());
                return 2;
            }
        } else if (!ReadPpm(input, &rgb, &width, &height)) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 2;
        }
        std::printf("== %s %s %d\n", input.c_str(), basins ? "basins" : "pixels", threshold);
        std::fflush(stdout);
        const SegImage image{rgb.data(), 3, width, height, width * height};
        const std::string text = digest::DigestRun({image, threshold, basins}, !sparse);
        std::fflush(stdout);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

// Level images encoded one at a time: a pyramid's levels share one render buffer.
#include "LevelImages.h"

#include "ImageFiles.h"
#include "OutputPaths.h"
#include "StagedFile.h"

// Renders, encodes and writes each pyramid level in turn, stopping at the first error.
// WriteLevelFolder makes the staged folder and commits it once WriteLevelImages has filled it.
// Each image is built under the folder's temporary path, while messages and the written list use
// the folder shown to the user.
std::string WriteLevelImages(const StagedFolder& folder, const std::string& shownDir,
                             int levelCount, int width, int height,
                             const std::function<const uint8_t*(int)>& render,
                             std::vector<std::string>* written) {
    if (!folder.Error().empty()) return folder.Error();
    std::string encoded;
    for (int k = 0; k < levelCount; ++k) {
        const std::string shown = LevelImagePath(shownDir, k);
        // Encoded before the next call of render, which may overwrite the same buffer.
        const uint8_t* image = render(k);
        if (image == nullptr) return "cannot write " + shown + ": the level could not be rendered";
        std::string error = EncodeRgbImage("png", image, width, height, &encoded);
        if (!error.empty()) return "cannot write " + shown + ": " + error;
        StagedFile file(LevelImagePath(folder.TempPath(), k), shown);
        error = file.Write(encoded);
        if (error.empty()) error = file.Flush();
        if (error.empty()) error = file.Commit();
        if (!error.empty()) return error;
        // Added only after the commit, so on an error the list names finished levels alone.
        if (written) written->push_back(shown);
    }
    return {};
}

std::string WriteLevelFolder(const std::string& path, int levelCount, int width, int height,
                             const std::function<const uint8_t*(int)>& render) {
    StagedFolder folder(path);
    std::string error = WriteLevelImages(folder, path, levelCount, width, height, render, nullptr);
    // After an error the folder stays uncommitted.
    if (error.empty()) error = folder.Commit();
    return error;
}

// The readers' errors continue "NAME: "; a sentence needs the verb they leave out.
#include "FileErrorSentence.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string FileErrorSentence(const std::string& name, const std::string& error) {
    const std::string file = "Image file '" + name + "'";
    std::string sentence;
    // Both "cannot" prefixes are 13 characters long, so substr(13) leaves the bare reason: "cannot
    // open: Permission denied" ends as "cannot be opened: Permission denied".
    if (StartsWith(error, "cannot open: "))
        sentence = file + " cannot be opened: " + error.substr(13);
    else if (StartsWith(error, "cannot read: "))
        sentence = file + " cannot be read: " + error.substr(13);
    else if (StartsWith(error, "not enough memory"))
        sentence = file + " cannot be opened: " + error;
    else if (StartsWith(error, "is "))
        sentence = file + " " + error;
    else if (StartsWith(error, "not "))
        sentence = file + " is " + error;
    else
        sentence = file + ": " + error;
    // Each branch starts from file, so sentence is never empty and back() is defined; an error
    // that brings its own full stop gets no second one.
    if (sentence.back() != '.') sentence += '.';
    return sentence;
}

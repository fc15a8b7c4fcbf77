#include "status_text.h"

#include <cstring>

std::string groupedDigits(uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped;
}

std::string saveMessage(const std::string& fileName, const SaveResult& result, const std::string& folder) {
    if (!result.ok()) return "could not save " + fileName + ": " + std::strerror(result.errorNumber);
    return "saved " + fileName + " (" + groupedDigits(result.bytes) + " bytes) in " + folder;
}

std::string picturesMessage(const std::vector<PictureNote>& notes, const std::string& folder) {
    std::vector<std::string> problems;
    size_t missing = 0;
    for (const PictureNote& note : notes) {
        std::string problem = describePictureNote(note);
        if (problem.empty()) continue;
        missing += note.fault == PictureFault::Missing;
        problems.push_back(std::move(problem));
    }
    if (problems.empty()) return std::string();
    if (missing == notes.size()) {
        std::string names;
        for (const PictureNote& note : notes) names += std::string(names.empty() ? "" : ", ") + note.fileName;
        return "no pictures in " + folder + " (it needs " + names + ")";
    }
    return joinedNotes(problems) + " (in " + folder + ")";
}

std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string line;
    for (const std::string& note : notes) line += (line.empty() ? "" : "; ") + note;
    return line;
}

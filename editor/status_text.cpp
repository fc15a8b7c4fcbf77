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

std::string picturesMessage(const std::vector<AssetLoad>& loads, const std::string& folder) {
    std::vector<std::string> problems;
    size_t missing = 0;
    for (const AssetLoad& asset : loads) {
        std::string problem = describePictureLoad(asset.fileName, asset.load);
        if (problem.empty()) continue;
        missing += asset.load.fault == PictureFault::Missing;
        problems.push_back(std::move(problem));
    }
    if (problems.empty()) return std::string();
    if (missing == loads.size()) {
        std::string names;
        for (const AssetLoad& asset : loads) names += std::string(names.empty() ? "" : ", ") + asset.fileName;
        return "no pictures in " + folder + " (it needs " + names + ")";
    }
    std::string message;
    for (const std::string& problem : problems) message += (message.empty() ? "" : "; ") + problem;
    return message + " (in " + folder + ")";
}

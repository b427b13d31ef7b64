#include "safety_words.h"

namespace palimo::app {

// The phone holds the same two tables; changing an entry breaks the comparison
// on both devices.
const std::array<const char *, 16> &safetyWordSyllables()
{
    static constexpr std::array<const char *, 16> kTable = {
        "ba", "de", "fi", "go", "hu", "ka", "le", "mi", "no", "pu", "ra", "se", "ti", "vo", "ze", "yu",
    };
    return kTable;
}

const std::array<const char *, 16> &safetyWordNouns()
{
    static constexpr std::array<const char *, 16> kTable = {
        "lake", "moon", "tree", "river", "stone", "cloud", "fire", "wolf",
        "bird", "rose", "star", "hill",  "wave",  "leaf",  "sand", "bear",
    };
    return kTable;
}

} // namespace palimo::app

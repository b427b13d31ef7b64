#pragma once

#include <QString>

#include <array>

namespace palimo::app {

/// The two tables both ends use for the safety words: 16 consonant-vowel
/// syllables (high nibble) and 16 words of four or five letters (low nibble).
const std::array<const char *, 16> &safetyWordSyllables();
const std::array<const char *, 16> &safetyWordNouns();

} // namespace palimo::app

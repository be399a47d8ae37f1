#pragma once
// What the hosting checks share: their one-line detail (a deployment's state, branch,
// commit line and the like, in a fixed order, the empty parts left out), how they show a
// state word, and their tables from state words to levels.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "config/level.hpp"

// The parts that are not empty, in order, joined with " · "; empty when all are.
std::string deploy_detail_line(std::initializer_list<std::string_view> parts);

// A provider's state word as shown: every "_" a blank, nothing else changed.
std::string underscores_to_blanks(std::string_view word);

// A provider's state words and their levels; a word the table lacks is unknown. Words
// are compared exactly, case included.
using StateLevels = std::span<const std::pair<std::string_view, Level>>;
Level level_of(StateLevels table, std::string_view word);
